// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A folder in memory behind the file-system seam, as POSIX or as Windows keeps it: it records
// every operation that reaches the disk, and a crash state is loaded and saved again on it.
#pragma once

#include "core/osfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace memfs {

// Which operating system's layer the folder behaves like.
enum class Flavour {
    Posix,   // rename over open files, advisory locks, a directory sync
    Windows, // share modes instead of locks: an open file is neither replaced nor removed;
             // no directory sync (the layer's syncDirectory does nothing)
};

// What openExisting, replace and remove return in the Windows flavour when a handle is still open
// on a file concerned.
inline constexpr int SharingViolation = 32; // ERROR_SHARING_VIOLATION

// What a disk holds: the entries of the one folder and the bytes of each file.
struct Image {
    // Names lead to numbers, not to bytes, so a rename moves the number to another name and leaves
    // the content and open handles alone.
    std::map<std::string, int> entries; // name in the folder -> file number
    // Bytes stay here after their entry is removed or replaced, so a handle still open on such a
    // file goes on working.
    std::map<int, std::string> files;   // file number -> bytes
};

// One operation of a save that changes what the disk holds, or makes it durable.
struct Event {
    enum Kind {
        Create,
        Write,
        Flush,
        Close,
        Rename,
        Remove,
        SyncDirectory,
        CopyMode,
        CopyOwner,
        Truncate, // offset: the new length (0: emptied for a rewrite in place)
        // Keeping an old file aside.
        Link, // name: the file's name, to: its new second name
    };
    Kind kind;
    // Left at 0 for SyncDirectory, which concerns no single file.
    int file = 0;     // the file operated on (for Rename and Remove too)
    std::string name; // Create, Remove: the entry; Rename: the source
    std::string to;   // Rename: the target
    std::uint64_t offset = 0;
    std::string bytes; // Write
};

inline Event event(Event::Kind kind, int file = 0, std::string name = "", std::string to = "",
                   std::uint64_t offset = 0, std::string bytes = "") {
    return {kind, file, std::move(name), std::move(to), offset, std::move(bytes)};
}

inline std::string describe(const Event& e) {
    switch (e.kind) {
    case Event::Create:
        return "create " + e.name;
    case Event::Write:
        return "write " + std::to_string(e.bytes.size()) + " bytes at " + std::to_string(e.offset) +
               " of file " + std::to_string(e.file);
    case Event::Flush:
        return "flush file " + std::to_string(e.file);
    case Event::Close:
        return "close file " + std::to_string(e.file);
    case Event::Rename:
        return "rename " + e.name + " -> " + e.to;
    case Event::Remove:
        return "remove " + e.name;
    case Event::SyncDirectory:
        return "sync the folder";
    case Event::CopyMode:
        return "copy the mode to file " + std::to_string(e.file);
    case Event::CopyOwner:
        return "copy the owner to file " + std::to_string(e.file);
    case Event::Link:
        return "link " + e.name + " as " + e.to;
    case Event::Truncate:
        return "truncate file " + std::to_string(e.file) + " to " + std::to_string(e.offset);
    }
    return "?";
}

class MemFs final : public core::FileSystem {
public:
    // The folder must end with a slash, because full paths are made by plain concatenation and
    // names are cut off at its length.
    MemFs(Flavour flavour, Image image, std::string folder = "/cafe/")
        : flavour_(flavour), image_(std::move(image)), folder_(std::move(folder)) {
        // New files are numbered above every number in the image, even one that no entry names:
        // files 2 and 5 give 6 next. A reused number would overwrite the older file's bytes.
        for (const auto& [number, bytes] : image_.files)
            nextFile_ = std::max(nextFile_, number + 1);
    }

    // A reference to the live image, which later operations change; copy it to keep a state.
    const Image& image() const { return image_; }
    const std::vector<Event>& trace() const { return trace_; }
    const std::string& folder() const { return folder_; }
    // Lock-only handles count too, so zero means that every file was closed and every lock from
    // createTemporaryFor() released.
    std::size_t openHandles() const { return handles_.size(); }

    int executablePath(std::string& path) override {
        path = folder_ + "ventola";
        return 0;
    }
    core::PathKind pathKind(const std::string& path, int& error) override {
        error = 0;
        if (path == folder_ || path + "/" == folder_)
            return core::PathKind::Directory;
        std::string name;
        if ((error = nameIn(path, name)) != 0)
            return core::PathKind::Missing;
        if (image_.entries.count(name) == 0) {
            error = ENOENT;
            return core::PathKind::Missing;
        }
        return core::PathKind::Regular;
    }
    int finalPath(const std::string& path, std::string& resolved) override {
        resolved = path;
        return 0;
    }
    int openExisting(const std::string& path, core::OsHandle& handle) override {
        std::string name;
        if (const int error = nameIn(path, name))
            return error;
        const auto entry = image_.entries.find(name);
        if (entry == image_.entries.end())
            return ENOENT;
        // Windows: shared for reading only, so a second open for writing fails.
        if (flavour_ == Flavour::Windows && isOpen(entry->second))
            return SharingViolation;
        handle = open(entry->second);
        return 0;
    }
    int lock(core::OsHandle handle) override {
        if (flavour_ == Flavour::Windows)
            return 0; // the share mode of the open is the lock
        return lockFor(handles_.at(handle));
    }
    int read(core::OsHandle handle, void* buffer, std::size_t size, std::size_t& got) override {
        Handle& h = handles_.at(handle);
        const std::string& bytes = image_.files.at(h.file);
        got =
            h.position < bytes.size() ? std::min<std::size_t>(size, bytes.size() - h.position) : 0;
        std::copy_n(bytes.data() + h.position, got, static_cast<char*>(buffer));
        h.position += got;
        return 0;
    }
    // Only looks things up, so loads may call it from several threads at once, as they may.
    int readAt(core::OsHandle handle, std::uint64_t offset, void* buffer, std::size_t size,
               std::size_t& got) override {
        const std::string& bytes = image_.files.at(handles_.at(handle).file);
        got = offset < bytes.size() ? std::min<std::size_t>(size, bytes.size() - offset) : 0;
        std::copy_n(bytes.data() + offset, got, static_cast<char*>(buffer));
        return 0;
    }
    int write(core::OsHandle handle, const void* buffer, std::size_t size) override {
        Handle& h = handles_.at(handle);
        std::string& bytes = image_.files.at(h.file);
        const char* const from = static_cast<const char*>(buffer);
        if (bytes.size() < h.position + size)
            bytes.resize(h.position + size, '\0');
        std::copy_n(from, size, bytes.begin() + static_cast<std::ptrdiff_t>(h.position));
        trace_.push_back(event(Event::Write, h.file, "", "", h.position, std::string(from, size)));
        h.position += size;
        return 0;
    }
    int size(core::OsHandle handle, std::uint64_t& size) override {
        size = image_.files.at(handles_.at(handle).file).size();
        return 0;
    }
    int flush(core::OsHandle handle) override {
        trace_.push_back(event(Event::Flush, handles_.at(handle).file));
        return 0;
    }
    int copyPermissions(core::OsHandle, core::OsHandle to) override {
        trace_.push_back(event(Event::CopyMode, handles_.at(to).file));
        return 0;
    }
    int close(core::OsHandle handle) override {
        const Handle h = handles_.at(handle);
        handles_.erase(handle);
        if (!h.lockOnly)
            trace_.push_back(event(Event::Close, h.file));
        return 0;
    }
    int replace(const std::string& from, const std::string& to) override {
        std::string source, target;
        if (const int error = nameIn(from, source))
            return error;
        if (const int error = nameIn(to, target))
            return error;
        const auto entry = image_.entries.find(source);
        if (entry == image_.entries.end())
            return ENOENT;
        const int file = entry->second;
        if (flavour_ == Flavour::Windows) {
            const auto old = image_.entries.find(target);
            if (isOpen(file) || (old != image_.entries.end() && isOpen(old->second)))
                return SharingViolation;
        }
        image_.entries.erase(entry);
        image_.entries[target] = file;
        trace_.push_back(event(Event::Rename, file, source, target));
        return 0;
    }
    int remove(const std::string& path) override {
        std::string name;
        if (const int error = nameIn(path, name))
            return error;
        const auto entry = image_.entries.find(name);
        if (entry == image_.entries.end())
            return ENOENT;
        if (flavour_ == Flavour::Windows && isOpen(entry->second, true))
            return SharingViolation;
        trace_.push_back(event(Event::Remove, entry->second, name));
        image_.entries.erase(entry);
        return 0;
    }
    int syncDirectory(const std::string& directory) override {
        if (directory != folder_)
            return ENOENT;
        if (flavour_ == Flavour::Posix)
            trace_.push_back(event(Event::SyncDirectory));
        return 0;
    }
    int createTemporaryFor(core::OsHandle, const std::string& directory, const std::string& prefix,
                           core::OsHandle& handle, core::OsHandle& lock,
                           std::string& path) override {
        if (directory != folder_)
            return core::PathNotFoundError;
        std::string name;
        do
            name = core::temporaryName("", prefix);
        while (image_.entries.count(name) != 0);
        const int file = nextFile_++;
        image_.files[file] = "";
        image_.entries[name] = file;
        trace_.push_back(event(Event::Create, file, name));
        handle = open(file);
        lock = core::NoHandle;
        if (flavour_ == Flavour::Posix) {
            static_cast<void>(lockFor(handles_.at(handle)));
            lock = open(file, handles_.at(handle).description, true);
        }
        path = folder_ + name;
        return 0;
    }
    void release(core::OsHandle lock) override {
        if (lock != core::NoHandle)
            static_cast<void>(close(lock));
    }
    int copyOwner(core::OsHandle, core::OsHandle to) override {
        trace_.push_back(event(Event::CopyOwner, handles_.at(to).file));
        return 0;
    }
    int listDirectory(const std::string& directory, std::vector<std::string>& names) override {
        if (directory != folder_)
            return ENOENT;
        names.clear();
        for (const auto& [name, file] : image_.entries)
            names.push_back(name);
        return 0;
    }
    int removeLeftover(const std::string& path) override {
        std::string name;
        if (const int error = nameIn(path, name))
            return error;
        const auto entry = image_.entries.find(name);
        if (entry == image_.entries.end())
            return ENOENT;
        if (flavour_ == Flavour::Posix && lockedByAnother(entry->second, -1))
            return EWOULDBLOCK;
        return remove(path);
    }

    // Keeping an old file aside, and rewriting a file in place. Without hard links (FAT), link()
    // is refused as it is there.
    bool hardLinks = true;
    int link(const std::string& from, const std::string& to) override {
        if (!hardLinks)
            return EPERM;
        std::string source, target;
        if (const int error = nameIn(from, source))
            return error;
        if (const int error = nameIn(to, target))
            return error;
        const auto entry = image_.entries.find(source);
        if (entry == image_.entries.end())
            return ENOENT;
        if (image_.entries.count(target) != 0)
            return core::AlreadyExistsError;
        image_.entries[target] = entry->second;
        trace_.push_back(event(Event::Link, entry->second, source, target));
        return 0;
    }
    int createNew(const std::string& path, core::OsHandle, core::OsHandle& handle) override {
        std::string name;
        if (const int error = nameIn(path, name))
            return error;
        if (image_.entries.count(name) != 0)
            return core::AlreadyExistsError;
        const int file = nextFile_++;
        image_.files[file] = "";
        image_.entries[name] = file;
        trace_.push_back(event(Event::Create, file, name));
        handle = open(file);
        return 0;
    }
    // The change journal's calls: the open holds the file as the real layers do (a lock on
    // POSIX, a share mode on Windows); a sync of the data counts as a flush.
    int openHeld(const std::string& path, bool createNew, const std::string&,
                 core::OsHandle& handle) override {
        std::string name;
        if (const int error = nameIn(path, name))
            return error;
        const auto entry = image_.entries.find(name);
        if (createNew) {
            if (entry != image_.entries.end())
                return EEXIST;
            const int file = nextFile_++;
            image_.files[file] = "";
            image_.entries[name] = file;
            trace_.push_back(event(Event::Create, file, name));
            handle = open(file);
            handles_.at(handle).shareDelete = true;
            if (flavour_ == Flavour::Posix)
                static_cast<void>(lockFor(handles_.at(handle)));
            return 0;
        }
        if (entry == image_.entries.end())
            return ENOENT;
        if (flavour_ == Flavour::Windows) {
            if (isOpen(entry->second))
                return SharingViolation;
            handle = open(entry->second);
            handles_.at(handle).shareDelete = true;
            return 0;
        }
        const core::OsHandle opened = open(entry->second);
        if (const int error = lockFor(handles_.at(opened))) {
            handles_.erase(opened);
            return error;
        }
        handle = opened;
        return 0;
    }
    int writeAt(core::OsHandle handle, std::uint64_t offset, const void* buffer,
                std::size_t size) override {
        handles_.at(handle).position = offset;
        return write(handle, buffer, size);
    }
    int truncate(core::OsHandle handle, std::uint64_t size) override {
        Handle& h = handles_.at(handle);
        image_.files.at(h.file).resize(size, '\0');
        h.position = size;
        trace_.push_back(event(Event::Truncate, h.file, "", "", size));
        return 0;
    }
    int syncData(core::OsHandle handle) override { return flush(handle); }
    int renameNew(const std::string& from, const std::string& to) override {
        std::string target;
        if (const int error = nameIn(to, target))
            return error;
        if (image_.entries.count(target) != 0)
            return EEXIST;
        return replace(from, to);
    }

private:
    struct Handle {
        int file;
        int description; // handles of one description share a lock (a dup)
        std::uint64_t position = 0;
        bool lockOnly = false;
        bool shareDelete = false; // Windows: the file may be removed while this handle is open
    };

    int nameIn(const std::string& path, std::string& name) const {
        if (core::directoryOf(path) != folder_)
            return core::PathNotFoundError;
        name = path.substr(folder_.size());
        return 0;
    }
    core::OsHandle open(int file, int description = -1, bool lockOnly = false) {
        const core::OsHandle handle = nextHandle_++;
        handles_[handle] = {file, description < 0 ? nextDescription_++ : description, 0, lockOnly};
        return handle;
    }
    // With `toRemove`: open by a handle that does not let it be removed.
    bool isOpen(int file, bool toRemove = false) const {
        return std::any_of(handles_.begin(), handles_.end(), [&](const auto& h) {
            return h.second.file == file && !(toRemove && h.second.shareDelete);
        });
    }
    // Whether a lock on `file` is held by a description other than `description` that is still
    // open (a lock ends with the last handle of its description).
    bool lockedByAnother(int file, int description) const {
        const auto held = locks_.find(file);
        if (held == locks_.end() || held->second == description)
            return false;
        return std::any_of(handles_.begin(), handles_.end(),
                           [&](const auto& h) { return h.second.description == held->second; });
    }
    int lockFor(const Handle& h) {
        if (lockedByAnother(h.file, h.description))
            return EWOULDBLOCK;
        locks_[h.file] = h.description;
        return 0;
    }

    Flavour flavour_;
    Image image_;
    std::string folder_;
    std::vector<Event> trace_;
    std::map<core::OsHandle, Handle> handles_;
    std::map<int, int> locks_; // file -> the description holding its lock
    core::OsHandle nextHandle_ = 3;
    int nextDescription_ = 1;
    int nextFile_ = 1;
};

} // namespace memfs
