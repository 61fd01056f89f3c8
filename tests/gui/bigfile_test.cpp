// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A hostile order file: 1 GB, sparse, all zeros, that is about 7.5 million orders with empty
// cells. It loads into the orders window in bounded time and memory, shows and scrolls.
#include "unit2.h"
#include "widgets/application.h"
#include "widgets/stringgrid.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Writes a sparse file into a temporary folder, has the orders window load it and scroll to its
// last row, and checks row count, time and memory growth. The memory figure is the process's peak,
// which never falls, so the test takes a reading before the load and subtracts it from one taken
// after the scroll.
long peakMemoryMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

class BigFileTest : public QObject {
    Q_OBJECT
private slots:
    void sparseGigabyteLoadsInBoundedTimeAndMemory() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::int64_t size = 1'000'000'000;
        const std::string path = dir.path().toStdString() + "/nomers.dat";
        {
            // The inner scope closes the file before the window reads it.
            QFile file(QString::fromStdString(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size)); // sparse: no disk blocks
        }
        TMain window;
        window.SG->SetFontHeight(16);
        // LoadOrders takes no path, so the folder has to be in this global before the call.
        ADRES = dir.path().toStdString() + "/";
        const long memoryBefore = peakMemoryMiB();
        QElapsedTimer clock;
        clock.start();
        window.LoadOrders();
        const qint64 loadMs = clock.elapsed();
        const int orders = window.SG->RowCount() - 1;
        // At 143 bytes an order this is 6,993,006 orders; the 142 bytes left over make none.
        QCOMPARE(orders, int(size / 143));
        QCOMPARE(window.SG->Row(), 1);

        window.show();
        clock.restart();
        window.SG->verticalScrollBar()->setValue(window.SG->verticalScrollBar()->maximum());
        // repaint() draws at once instead of queueing, so the drawing falls within the measured
        // time.
        window.SG->viewport()->repaint();
        const qint64 scrollMs = clock.elapsed();
        const long memoryMiB = peakMemoryMiB() - memoryBefore;
        // Printed before the limits are checked, so a failed run still shows its figures.
        std::printf("1 GB sparse order file: %d orders loaded in %lld ms, scrolled to the end in "
                    "%lld ms, %ld MiB more memory at the peak\n",
                    orders, static_cast<long long>(loadMs), static_cast<long long>(scrollMs),
                    memoryMiB);
        QVERIFY2(loadMs < 30000, "the load took too long");
        QVERIFY2(memoryMiB < 1500, "the load took too much memory");
    }
};

int main(int argc, char** argv) {
    widgets::TApplication app(argc, argv);
    BigFileTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "bigfile_test.moc"
