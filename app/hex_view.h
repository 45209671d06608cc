#pragma once

#include <QAbstractScrollArea>
#include <cstdint>
#include <functional>
#include <vector>

// The "Hex" view beside the preview: offset, sixteen bytes in hex and as characters per line, for
// a whole file of any size. It reads only the lines on the screen (a block around them, kept until
// the view scrolls past it), through the function it is given.
namespace kvl::app {

class hex_view final : public QAbstractScrollArea {
  public:
    // Reads length bytes from position into destination; false when they cannot be read.
    using read_fn = std::function<bool(int64_t position, uint8_t* destination, int64_t length)>;

    explicit hex_view(QWidget* parent = nullptr);

    // Shows data of size bytes, from its first line.
    void show_data(read_fn read, int64_t size);
    void clear();
    int64_t size() const { return size_; }
    // How many bytes the view has read since show_data.
    int64_t bytes_read() const { return bytes_read_; }
    // Whether a read is under way (a slow disk lets the window handle events meanwhile).
    bool reading() const { return reading_; }
    // The line at the top of the view.
    int64_t top_line() const;
    void scroll_to_line(int64_t line);
    // The text of a line: "offset  hex bytes  characters" ("??" where a read failed).
    QString line_text(int64_t line);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int64_t line_count() const { return size_ / 16 + (size_ % 16 != 0); }
    int visible_lines() const;
    void update_scroll_range();
    // The bytes of a line, the block read if need be; false where they cannot be read.
    bool line_bytes(int64_t line, uint8_t* bytes, int& count);

    read_fn read_;
    int64_t size_ = 0;
    int64_t bytes_read_ = 0;
    // Lines past what a scroll bar counts are reached in steps of this many lines per unit.
    int64_t lines_per_step_ = 1;
    std::vector<uint8_t> block_;
    int64_t block_start_ = -1;
    bool block_ok_ = false;
    bool reading_ = false;
    // Counts the data shown; a read that returns after other data came is thrown away.
    uint64_t generation_ = 0;
};

}  // namespace kvl::app
