/*
 * Draws a file as lines of sixteen bytes, shown as hex and as characters, reading through the
 * given function one 64 KiB block at a time and keeping only the last block read. show_data resets
 * the view for new data and bumps a generation counter, so line_bytes can drop a read that
 * finishes after the data changed. paintEvent asks line_text for each visible line, and line_text
 * asks line_bytes, so painting is what triggers reads. Scrolling maps scroll-bar units to lines
 * through lines_per_step_, which update_scroll_range recomputes on new data and on each resize.
 */
#include "hex_view.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace kvl::app {

namespace {

constexpr int64_t block_size = 64 * 1024;

// Printable ASCII, from space through tilde, shows as itself; every other byte, 0x7F and above
// included, shows as a dot.
QChar shown_char(uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F ? QChar(byte) : QChar(u'.');
}

}  // namespace

hex_view::hex_view(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Hex"));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] { viewport()->update(); });
}

void hex_view::show_data(read_fn read, int64_t size) {
    // Bumped first, so a read still under way for the old data is thrown away when it returns.
    ++generation_;
    read_ = std::move(read);
    // A negative size counts as empty: zero lines and nothing to read.
    size_ = std::max<int64_t>(size, 0);
    bytes_read_ = 0;
    // -1 matches no block start, so the next line asked for reads its block afresh.
    block_start_ = -1;
    block_.clear();
    update_scroll_range();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void hex_view::clear() {
    show_data({}, 0);
}

int hex_view::visible_lines() const {
    return std::max(1, viewport()->height() / std::max(1, fontMetrics().height()));
}

// A scroll bar counts in int: a file of more than 2^31 lines scrolls in steps of several lines.
void hex_view::update_scroll_range() {
    // Example: 100 lines with 30 visible gives last_top 70, lines_per_step_ 1 and a range of 0 to
    // 70; the step only grows to 2 once last_top reaches INT32_MAX.
    const int64_t last_top = std::max<int64_t>(line_count() - visible_lines(), 0);
    lines_per_step_ = std::max<int64_t>(1, last_top / INT32_MAX + 1);
    verticalScrollBar()->setRange(0, static_cast<int>(last_top / lines_per_step_));
    verticalScrollBar()->setPageStep(std::max(1, static_cast<int>(visible_lines() / lines_per_step_)));
}

int64_t hex_view::top_line() const {
    // Never past the last line, and 0 when there is no data.
    return std::min<int64_t>(verticalScrollBar()->value() * lines_per_step_,
                             std::max<int64_t>(line_count() - 1, 0));
}

void hex_view::scroll_to_line(int64_t line) {
    // Lines past the end clamp to line_count before being turned into scroll units.
    verticalScrollBar()->setValue(
        static_cast<int>(std::clamp<int64_t>(line, 0, line_count()) / lines_per_step_));
}

// A read of a slow disk lets the window repaint meanwhile; a paint during the read shows its lines
// as unread rather than reading again.
bool hex_view::line_bytes(int64_t line, uint8_t* bytes, int& count) {
    const int64_t position = line * 16;
    count = static_cast<int>(std::clamp<int64_t>(size_ - position, 0, 16));
    if (count == 0 || !read_) return false;
    // Rounded down to a 64 KiB boundary: position 70000 lies in the block that starts at 65536.
    const int64_t start = position / block_size * block_size;
    if (start != block_start_) {
        // A paint that arrives while read_ is still running gets false instead of starting a
        // second read.
        if (reading_) return false;
        reading_ = true;
        const uint64_t generation = generation_;
        // The last block is shorter, holding only the size_ - start bytes that remain.
        std::vector<uint8_t> block(static_cast<size_t>(std::min(block_size, size_ - start)));
        const bool ok = read_(start, block.data(), static_cast<int64_t>(block.size()));
        reading_ = false;
        // show_data or clear ran during the read, so these bytes belong to old data; they are
        // dropped and block_start_ stays as it was.
        if (generation != generation_) return false;
        bytes_read_ += static_cast<int64_t>(block.size());
        block_.swap(block);
        block_ok_ = ok;
        block_start_ = start;
    }
    std::copy_n(block_.begin() + (position - start), count, bytes);
    return block_ok_;
}

QString hex_view::line_text(int64_t line) {
    uint8_t bytes[16] = {};
    int count = 0;
    const bool ok = line_bytes(line, bytes, count);
    QString text = QStringLiteral("%1  ").arg(line * 16, 12, 16, QChar(u'0')).toUpper();
    QString chars;
    for (int i = 0; i < 16; ++i) {
        // An extra space splits the hex bytes into two groups of eight.
        if (i == 8) text += u' ';
        // Past count, three spaces per byte keep the character column aligned on a short last
        // line.
        if (i >= count)
            text += QStringLiteral("   ");
        else if (!ok)
            text += QStringLiteral("?? ");
        else
            text += QStringLiteral("%1 ").arg(static_cast<uint>(bytes[i]), 2, 16, QChar(u'0')).toUpper();
        if (i < count) chars += ok ? shown_char(bytes[i]) : QChar(u'?');
    }
    return text + u' ' + chars;
}

void hex_view::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    const int height = fontMetrics().height();
    const int64_t first = top_line();
    // Using <= draws one extra line, so a partly visible row at the bottom is filled in.
    for (int i = 0; i <= visible_lines() && first + i < line_count(); ++i)
        painter.drawText(4, i * height + fontMetrics().ascent(), line_text(first + i));
}

void hex_view::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The number of visible lines changes with the height, so the last top line and the page step
    // must be recomputed.
    update_scroll_range();
}

void hex_view::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
        // Home and End jump in scroll-bar units; every other key keeps the base class's scrolling.
        case Qt::Key_Home:
            bar->setValue(0);
            return;
        case Qt::Key_End:
            bar->setValue(bar->maximum());
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
    }
}

}  // namespace kvl::app
