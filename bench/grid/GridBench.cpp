// Fills a AccountGrid with 100,000 three-column rows and paints it once, and compares the time with
// building the same strings alone and the heap the filled grid holds with the size of its text.

#include "gui/grid/AccountGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <malloc.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Rows = 100000;

QString CellText(int Row, int Col) {
    switch (Col) {
    case 0:
        return QString::number(Row);
    case 1:
        return QStringLiteral("演示帐套%1").arg(Row, 6, 10, QLatin1Char('0'));
    default:
        return QStringLiteral("AIS2024%1").arg(Row, 6, 10, QLatin1Char('0'));
    }
}

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

double BuildStringsAlone(std::size_t& Characters) {
    QElapsedTimer Timer;
    Timer.start();
    std::size_t Total = 0;
    for (int r = 1; r <= Rows; ++r)
        for (int c = 0; c < 3; ++c)
            Total += static_cast<std::size_t>(CellText(r, c).size());
    const double Ms = Timer.nsecsElapsed() / 1e6;
    Characters = Total;
    return Ms;
}

double FillAndPaint(std::size_t& HeapHeld) {
    const std::size_t Before = HeapInUse();
    auto* Grid = new AccountGrid;
    Grid->setColCount(3);
    Grid->setColWidth(1, 129);
    Grid->setColWidth(2, 146);
    Grid->resize(337, 300);
    QElapsedTimer Timer;
    Timer.start();
    Grid->setRowCount(Rows + 1);
    Grid->ClearRows();
    for (int r = 1; r <= Rows; ++r)
        for (int c = 0; c < 3; ++c)
            Grid->setCell(c, r, CellText(r, c));
    QCoreApplication::processEvents();
    bool Painted = !Grid->grab().isNull();
    const double Ms = Timer.nsecsElapsed() / 1e6;
    if (!Painted)
        std::printf("warning: the grid painted nothing\n");
    HeapHeld = HeapInUse() - Before;
    delete Grid;
    return Ms;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);

    constexpr int Rounds = 5;
    double Build = 1e300, Fill = 1e300;
    std::size_t Characters = 0, Heap = 0;
    for (int i = 0; i < Rounds; ++i) {
        Build = std::min(Build, BuildStringsAlone(Characters));
        std::size_t Held = 0;
        Fill = std::min(Fill, FillAndPaint(Held));
        Heap = std::max(Heap, Held);
    }
    const std::size_t TextBytes = Characters * sizeof(char16_t);
    std::printf("rows                         %d x 3 columns\n", Rows);
    std::printf("build strings alone          %8.1f ms (best of %d)\n", Build, Rounds);
    std::printf("fill grid + paint once       %8.1f ms (best of %d, strings built inside)\n", Fill, Rounds);
    std::printf("time ratio                   %8.2f x  (target <= 2)\n", Fill / Build);
    std::printf("text, UTF-16                 %8.2f MB (%zu characters)\n", TextBytes / 1e6, Characters);
    std::printf("heap held by the filled grid %8.2f MB (after paint, pixmap excluded)\n", Heap / 1e6);
    std::printf("memory ratio                 %8.2f x  (target <= 3)\n",
                static_cast<double>(Heap) / TextBytes);
    return 0;
}
