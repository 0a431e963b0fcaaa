// Fills an AccountGrid with 100,000 three-column rows and paints it once, and compares the time with
// building the same strings alone and the heap the filled grid holds with the size of its text.

#include "gui/grid/AccountGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <malloc.h>

#include <algorithm>
#include <cstdio>

namespace {

// Rows are numbered 1 to kRows; the grid gets kRows + 1 rows, and row 0 is left without cells.
constexpr int kRows = 100000;

// Columns 1 and 2 append the row zero-padded to six digits, so row 42 in column 2 gives
// "AIS2024000042" (13 characters).
QString cellText(int row, int col) {
    switch (col) {
    case 0:
        return QString::number(row);
    case 1:
        return QStringLiteral("演示帐套%1").arg(row, 6, 10, QLatin1Char('0'));
    default:
        return QStringLiteral("AIS2024%1").arg(row, 6, 10, QLatin1Char('0'));
    }
}

// glibc's count of bytes malloc has handed out and not yet freed.
std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

// Builds every cell's string and throws it away, so the time is the string work alone; the summed
// length sizes the text that the memory ratio compares against.
double buildStringsAlone(std::size_t& characters) {
    QElapsedTimer timer;
    timer.start();
    std::size_t total = 0;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 0; c < 3; ++c)
            total += static_cast<std::size_t>(cellText(r, c).size());
    const double ms = timer.nsecsElapsed() / 1e6;
    characters = total;
    return ms;
}

// The heap is read before the grid is created and after the paint but before the delete, so it
// counts everything the filled grid holds; the pixmap from grab() is already destroyed by then.
double fillAndPaint(std::size_t& heapHeld) {
    const std::size_t before = heapInUse();
    auto* grid = new AccountGrid;
    grid->setColCount(3);
    grid->setColWidth(1, 129);
    grid->setColWidth(2, 146);
    grid->resize(337, 300);
    QElapsedTimer timer;
    timer.start();
    grid->setRowCount(kRows + 1);
    grid->clearRows();
    for (int r = 1; r <= kRows; ++r)
        for (int c = 0; c < 3; ++c)
            grid->setCell(c, r, cellText(r, c));
    QCoreApplication::processEvents();
    bool painted = !grid->grab().isNull();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!painted)
        std::printf("warning: the grid painted nothing\n");
    heapHeld = heapInUse() - before;
    delete grid;
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the bench run without a display unless a platform is already
    // chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    constexpr int kRounds = 5;
    // The times start huge so the first round replaces them, and each keeps the best round; the
    // heap keeps the largest.
    double build = 1e300, fill = 1e300;
    std::size_t characters = 0, heap = 0;
    for (int i = 0; i < kRounds; ++i) {
        build = std::min(build, buildStringsAlone(characters));
        std::size_t held = 0;
        fill = std::min(fill, fillAndPaint(held));
        heap = std::max(heap, held);
    }
    // QString holds UTF-16, two bytes a character: 13 characters take 26 bytes.
    const std::size_t textBytes = characters * sizeof(char16_t);
    std::printf("rows                         %d x 3 columns\n", kRows);
    std::printf("build strings alone          %8.1f ms (best of %d)\n", build, kRounds);
    std::printf("fill grid + paint once       %8.1f ms (best of %d, strings built inside)\n", fill, kRounds);
    std::printf("time ratio                   %8.2f x  (target <= 2)\n", fill / build);
    std::printf("text, UTF-16                 %8.2f MB (%zu characters)\n", textBytes / 1e6, characters);
    std::printf("heap held by the filled grid %8.2f MB (after paint, pixmap excluded)\n", heap / 1e6);
    std::printf("memory ratio                 %8.2f x  (target <= 3)\n",
                static_cast<double>(heap) / textBytes);
    return 0;
}
