// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every state in which a power loss may leave a disk, from what it held and the operations since.
#pragma once

#include "memfs.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace crashstates {

// The persistence model, a weak one in the manner of the crash-state exploration of ALICE
// ("All File Systems Are Not Created Equal", OSDI 2014):
// - When the operations begin, the disk holds `before` durably.
// - The data of a write reaches the disk in whole 4 KiB blocks of the file, each on its own: of
//   the writes not yet flushed, any block may be lost, or land without the others, in any order.
//   A file is as long as its durable length or its farthest landed block, whichever is more; a
//   block that did not land inside that length reads as zeros.
// - A flush of a file makes its writes before the flush durable, data and length.
// - A create, a rename, a link or a remove is atomic on its own (a renamed-over name names the old
// file
//   or the new one, never nothing), but until a sync of the folder made it durable it may be lost,
//   independently of the other entry operations and of the data. Operations on different names
//   land in any order; on one name, a later operation is never undone by an earlier one landing
//   after it. So every subset of the pending operations, applied in the order they were made, is
//   a state.
// - A sync of the folder makes every entry operation before it durable. A layer without one
//   (Windows) leaves every create, rename and remove pending: nothing here relies on the order
//   in which NTFS journals them, nor on MOVEFILE_WRITE_THROUGH, whose documentation promises the
//   flush only for a move done as a copy and a delete.
//   A caller may ask for a stronger rule, EntryOrder::AsMade: the entry operations land in the
//   order they were made, so that one never lands without those before it. That is how a file
//   system that writes its entries through one journal in order (NTFS) behaves, and what a save
//   on Windows can at best rely on when it needs two entry operations to land in turn.
// - Closing a file, and copying its mode or owner, change nothing the loader reads: the model
//   leaves them out.
// The power may fail after any operation, the first one made or the last; each point gives the
// states of all subsets of the operations pending there.
inline constexpr std::uint64_t BlockSize = 4096;

// One piece of an operation that lands on its own: a block of a write, or an entry operation.
struct Unit {
    std::size_t event;
    std::uint64_t offset = 0; // for a block: where its bytes go
    std::string bytes;
};

inline bool isEntryOperation(const memfs::Event& e) {
    return e.kind == memfs::Event::Create || e.kind == memfs::Event::Rename ||
           e.kind == memfs::Event::Remove || e.kind == memfs::Event::Link;
}

inline std::vector<Unit> unitsOf(const std::vector<memfs::Event>& trace) {
    std::vector<Unit> units;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const memfs::Event& e = trace[i];
        // A rewrite in place (a file emptied) promises nothing after a power loss: no states to
        // explore. A file cut to a length (the journal's torn end) is taken as never cut, the
        // worst case for what follows.
        if (e.kind == memfs::Event::Truncate && e.offset == 0)
            throw std::invalid_argument("a file rewritten in place has no crash states to check");
        if (isEntryOperation(e))
            units.push_back({i, 0, ""});
        if (e.kind != memfs::Event::Write)
            continue;
        const std::uint64_t end = e.offset + e.bytes.size();
        for (std::uint64_t at = e.offset; at < end;) {
            const std::uint64_t blockEnd = std::min(end, (at / BlockSize + 1) * BlockSize);
            units.push_back({i, at, e.bytes.substr(at - e.offset, blockEnd - at)});
            at = blockEnd;
        }
    }
    return units;
}

// Whether `unit` is durable once the first `point` events are made: a later flush of its file
// (a block) or a later sync of the folder (an entry operation) lies before the point.
inline bool durable(const Unit& unit, const std::vector<memfs::Event>& trace, std::size_t point) {
    const memfs::Event& made = trace[unit.event];
    for (std::size_t j = unit.event + 1; j < point; ++j) {
        const memfs::Event& later = trace[j];
        if (isEntryOperation(made) ? later.kind == memfs::Event::SyncDirectory
                                   : later.kind == memfs::Event::Flush && later.file == made.file)
            return true;
    }
    return false;
}

inline void apply(memfs::Image& image, const Unit& unit, const memfs::Event& e) {
    auto& entries = image.entries;
    const auto dropIfNames = [&](const std::string& name) {
        const auto entry = entries.find(name);
        if (entry != entries.end() && entry->second == e.file)
            entries.erase(entry);
    };
    switch (e.kind) {
    case memfs::Event::Create:
        entries[e.name] = e.file;
        image.files[e.file]; // an empty file unless blocks of it landed
        break;
    case memfs::Event::Rename:
        dropIfNames(e.name);
        entries[e.to] = e.file;
        image.files[e.file];
        break;
    case memfs::Event::Remove:
        dropIfNames(e.name);
        break;
    case memfs::Event::Link: // a second name for the file; the first keeps it
        entries[e.to] = e.file;
        break;
    case memfs::Event::Write: {
        std::string& bytes = image.files[e.file];
        if (bytes.size() < unit.offset + unit.bytes.size())
            bytes.resize(unit.offset + unit.bytes.size(), '\0');
        bytes.replace(unit.offset, unit.bytes.size(), unit.bytes);
        break;
    }
    default:
        break;
    }
}

// How a state came about, for the report of one that breaks the rule.
inline std::string howOf(const std::vector<memfs::Event>& trace, const std::vector<Unit>& units,
                         std::size_t point, const std::vector<std::size_t>& lost) {
    std::string how = "power lost after " + std::to_string(point) + " of " +
                      std::to_string(trace.size()) + " operations";
    if (point > 0)
        how += " (the last: " + memfs::describe(trace[point - 1]) + ")";
    how += lost.empty() ? ", nothing pending lost" : ", lost:";
    for (const std::size_t u : lost) {
        const Unit& unit = units[u];
        const memfs::Event& e = trace[unit.event];
        how += e.kind == memfs::Event::Write ? " [block at " + std::to_string(unit.offset) +
                                                   " of file " + std::to_string(e.file) + "]"
                                             : " [" + memfs::describe(e) + "]";
    }
    return how;
}

// Calls `visit` with every state: the image, how it came about, and whether the power failed
// after the last operation (once the operations were all made). Returns how many it gave.
enum class EntryOrder { Any, AsMade };

inline std::size_t forEachState(
    const memfs::Image& before, const std::vector<memfs::Event>& trace,
    const std::function<void(const memfs::Image&, const std::function<std::string()>&, bool)>&
        visit,
    EntryOrder order = EntryOrder::Any) {
    const std::vector<Unit> units = unitsOf(trace);
    std::size_t count = 0;
    for (std::size_t point = 0; point <= trace.size(); ++point) {
        std::vector<std::size_t> made, pending;
        for (std::size_t u = 0; u < units.size() && units[u].event < point; ++u) {
            made.push_back(u);
            if (!durable(units[u], trace, point))
                pending.push_back(u);
        }
        if (pending.size() > 20)
            throw std::length_error("too many pending operations to enumerate");
        for (std::uint32_t landed = 0; landed < (1u << pending.size()); ++landed) {
            memfs::Image image = before;
            std::vector<std::size_t> lost;
            std::size_t next = 0; // the next pending unit, in the order made
            bool entryLost = false, outOfOrder = false;
            for (const std::size_t u : made) {
                const bool isPending = next < pending.size() && pending[next] == u;
                const bool lands = !isPending || (landed >> next & 1u) != 0;
                next += isPending ? 1 : 0;
                const bool entry = isEntryOperation(trace[units[u].event]);
                outOfOrder = outOfOrder || (entry && lands && entryLost);
                entryLost = entryLost || (entry && !lands);
                if (lands)
                    apply(image, units[u], trace[units[u].event]);
                else
                    lost.push_back(u);
            }
            if (order == EntryOrder::AsMade && outOfOrder)
                continue;
            ++count;
            visit(
                image, [&] { return howOf(trace, units, point, lost); }, point == trace.size());
        }
    }
    return count;
}

} // namespace crashstates
