#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMediaDevices>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "core/text.h"
#include "hex_view.h"
#include "main_window_fixture.h"
#include "palette_colour.h"
#include "support/limited_run.h"
#include "support/temp_dir.h"
#include "window_driver.h"

// The Preview page on the real window: a click on a file in the list shows it.
namespace kvl::app {
namespace {

using namespace driver;

// The bytes of a file of a fixture as the command line's cat gives them.
std::string file_bytes(const std::string& fixture, const std::string& path) {
    const test::limited_result r = test::run_limited(
        {KORVALEN_BIN_DIR "/korvalen", "cat", test::fixture_image(fixture).string(), path}, 60);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

class Preview : public MainWindow {
  protected:
    // Clicks a row of the file list as a user does.
    void click_row(int row) {
        QTreeView& view = window.ListView1();
        const QModelIndex at = window.file_list().index(row, 0);
        view.scrollTo(at);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(at).center());
    }
    QColor caption_colour() { return window.Label4().palette().color(QPalette::WindowText); }
};

// Each file shows its first 1000 bytes as text (a zero byte as U+FFFD), read as UTF-8 or UTF-16
// when a byte-order mark says so, with the file's name in navy above.
TEST_F(Preview, TextShowsTheFirstThousandBytesUnderTheFilesName) {
    open_fixture("preview-files");
    const struct {
        const char* name;
        QString (*expected)(const std::string& bytes);
    } cases[] = {
        {"big.txt", [](const std::string& b) { return QString::fromLatin1(b.substr(0, 1000)); }},
        {"README", [](const std::string& b) { return QString::fromLatin1(b); }},
        {"notes.doc",
         [](const std::string& b) {
             return QString::fromLatin1(b.substr(0, 1000)).replace(QChar(0), QChar(0xFFFD));
         }},
        {"utf8.txt", [](const std::string& b) { return QString::fromUtf8(b.substr(3, 997)); }},
        {"utf16.txt",
         [](const std::string& b) {
             const std::string units = b.substr(2, 998);
             return QString::fromUtf16(reinterpret_cast<const char16_t*>(units.data()),
                                       static_cast<qsizetype>(units.size() / 2));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = file_bytes("preview-files", std::string("/") + c.name);
        ASSERT_FALSE(bytes.empty());
        window.PageControl1().setCurrentIndex(0);
        const int row = row_named(utf8_to_utf16(c.name));
        ASSERT_GE(row, 0);
        click_row(row);
        EXPECT_EQ(window.PageControl1().currentIndex(), 1);
        EXPECT_EQ(window.Label4().text(), QString::fromUtf8(c.name));
        EXPECT_EQ(caption_colour(), readable_on(QColor(0, 0, 0x80), QApplication::palette()));
        EXPECT_TRUE(window.RichEdit1().isVisible());
        EXPECT_EQ(window.RichEdit1().toPlainText(),
                  c.expected(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

// Up and Down move the preview with the selection; a click where no row is clears it.
TEST_F(Preview, ArrowsFollowTheSelectionAndAnEmptyClickResets) {
    open_fixture("preview-files");
    const int first = row_named(u"big.txt");
    ASSERT_GE(first, 0);
    click_row(first);
    ASSERT_EQ(window.Label4().text(), QStringLiteral("big.txt"));
    QTest::keyClick(&window.ListView1(), Qt::Key_Down);
    const int next = window.ListView1().currentIndex().row();
    EXPECT_EQ(window.Label4().text(),
              QString::fromStdU16String(window.file_list().caption(window.file_list().row(next))));
    QTreeView& view = window.ListView1();
    const QRect last = view.visualRect(window.file_list().index(window.file_list().count() - 1, 0));
    ASSERT_LT(last.bottom() + 10, view.viewport()->height());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, last.bottom() + 10));
    EXPECT_EQ(window.Label4().text(), QStringLiteral("Please select a file"));
    EXPECT_FALSE(window.RichEdit1().isVisible());
}

// A new listing leaves neither the preview nor the hex view showing a file of the old one.
TEST_F(Preview, ANewListingClearsThePreviewAndTheHexView) {
    open_fixture("preview-files");
    click_row(row_named(u"big.txt"));
    ASSERT_EQ(window.Label4().text(), QStringLiteral("big.txt"));
    ASSERT_EQ(window.HexView().size(), 5000);
    QTreeWidgetItem* node = find_item(window.TreeView1(), QStringLiteral("preview-files.img"));
    ASSERT_NE(node, nullptr);
    click(window.TreeView1(), node);
    EXPECT_EQ(window.Label4().text(), QStringLiteral("Please select a file"));
    EXPECT_FALSE(window.RichEdit1().isVisible());
    EXPECT_EQ(window.HexView().size(), 0);
}

// While a recovery runs, a click on a file previews nothing.
TEST_F(Preview, AClickDuringARecoveryIsIgnored) {
    open_fixture("preview-files");
    window.SelectAll1Click();
    test::temp_dir out;
    bool ran = false;
    answer_next<QFileDialog>([&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(out.path().string()));
        static_cast<QDialog&>(dialog).accept();
        QTimer::singleShot(0, [&] {
            ran = window.manager().busy();
            click_row(row_named(u"README"));
        });
    });
    window.ToolButton4Click();
    ASSERT_TRUE(ran);
    EXPECT_EQ(window.Label4().text(), QStringLiteral("Please select a file"));
    EXPECT_FALSE(window.RichEdit1().isVisible());
}

// The expected text of a hex line: offset, the bytes in hex (a gap after eight) and as characters.
// byte_at gives the file's byte at an offset, or -1 past its end.
QString hex_line(const std::function<int(int64_t)>& byte_at, int64_t line) {
    QString text = QStringLiteral("%1  ").arg(line * 16, 12, 16, QChar(u'0')).toUpper();
    QString chars;
    for (int64_t i = 0; i < 16; ++i) {
        if (i == 8) text += u' ';
        const int byte = byte_at(line * 16 + i);
        if (byte < 0) {
            text += QStringLiteral("   ");
            continue;
        }
        text += QStringLiteral("%1 ").arg(static_cast<uint>(byte), 2, 16, QChar(u'0')).toUpper();
        chars += byte >= 0x20 && byte < 0x7F ? QChar(byte) : QChar(u'.');
    }
    return text + u' ' + chars;
}

QString hex_line(const std::string& bytes, int64_t line) {
    return hex_line(
        [&](int64_t at) {
            return at < static_cast<int64_t>(bytes.size())
                       ? static_cast<uint8_t>(bytes[static_cast<size_t>(at)])
                       : -1;
        },
        line);
}

// The hex view shows the whole selected file, reading only the block of the lines on the screen.
TEST_F(Preview, TheHexViewShowsTheWholeFileReadingOnlyWhatIsOnTheScreen) {
    open_fixture("fat-512k-clusters");
    const std::string bytes = file_bytes("fat-512k-clusters", "/big.log");
    ASSERT_EQ(bytes.size(), 1300000u);
    click_row(row_named(u"big.log"));
    hex_view& hex = window.HexView();
    ASSERT_EQ(hex.size(), 1300000);
    hex.viewport()->repaint();
    EXPECT_LE(hex.bytes_read(), 64 * 1024);
    const int64_t last = (1300000 + 15) / 16 - 1;
    hex.scroll_to_line(last);
    hex.viewport()->repaint();
    EXPECT_LE(hex.bytes_read(), 2 * 64 * 1024);
    for (const int64_t line : {int64_t{0}, int64_t{1}, int64_t{4095}, int64_t{4096}, last}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(hex.line_text(line), hex_line(bytes, line));
    }
    click_row(row_named(u"Photos"));
    EXPECT_EQ(hex.size(), 0);  // a folder has no data of its own
}

// A 1 GiB file that is nearly all hole scrolls from end to end reading a block per place shown.
TEST_F(Preview, TheHexViewScrollsAGibibyteSparseFileReadingOnlyWhatItShows) {
    constexpr int64_t size = int64_t{1} << 30;
    const std::pair<int64_t, std::string> pieces[] = {
        {0, "The first line of a 1 GiB file.\n"},
        {536871012, "Half way: 512 MiB and 100 bytes in.\n"},
        {size - 32, "The last line, ending the file.\n"},
    };
    const auto byte_at = [&](int64_t at) {
        if (at >= size) return -1;
        for (const auto& [offset, text] : pieces)
            if (at >= offset && at < offset + static_cast<int64_t>(text.size()))
                return static_cast<int>(static_cast<uint8_t>(text[static_cast<size_t>(at - offset)]));
        return 0;
    };
    open_fixture("ntfs-sparse-1g");
    click_row(row_named(u"huge.bin"));
    hex_view& hex = window.HexView();
    ASSERT_EQ(hex.size(), size);
    int blocks = 0;
    for (const int64_t line : {int64_t{0}, int64_t{536871012 / 16}, size / 16 - 1}) {
        SCOPED_TRACE(line);
        hex.scroll_to_line(line);
        hex.viewport()->repaint();
        EXPECT_LE(hex.bytes_read(), ++blocks * 64 * 1024);
        for (int64_t near = std::max<int64_t>(line - 1, 0); near <= std::min(line + 3, size / 16 - 1); ++near)
            EXPECT_EQ(hex.line_text(near), hex_line(byte_at, near)) << near;
    }
}

// Pictures are decoded by the helper and shown whole, the file's top row at the top; what cannot
// be shown says why in maroon.
TEST_F(Preview, PicturesShowOrSayWhyNot) {
    open_fixture("preview-media");
    const QColor red(255, 0, 0);
    const struct {
        const char* name;
        QSize size;  // empty: not shown
        const char* message;
    } cases[] = {
        {"PHOTO.PNG", {10, 10}, nullptr},
        {"report.JPG", {40, 30}, nullptr},
        {"jpeg-data.bmp", {40, 30}, nullptr},
        {"x.gif", {}, "ZIM does not recognise the file type"},
        {"picture.tga", {10, 10}, nullptr},
        {"image.pcx", {10, 10}, nullptr},
        {"large.jpg", {1024, 768}, nullptr},
        {"wide.png", {4096, 1}, nullptr},
        {"bomb.png", {}, "FreeImage_LoadFromMemory failed"},
        {"PHOTO.PNG", {10, 10}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        click_row(row_named(utf8_to_utf16(c.name)));
        EXPECT_FALSE(window.RichEdit1().isVisible());
        if (c.message) {
            EXPECT_EQ(window.Label4().text(), QString::fromUtf8(c.message));
            EXPECT_EQ(caption_colour(), readable_on(QColor(0x80, 0, 0), QApplication::palette()));
            EXPECT_FALSE(window.Image1().isVisible());
            continue;
        }
        EXPECT_EQ(window.Label4().text(), QString::fromUtf8(c.name));
        ASSERT_TRUE(window.Image1().isVisible());
        const QImage& shown = window.Image1().image();
        EXPECT_EQ(shown.size(), c.size);
        if (c.size == QSize(10, 10)) {
            EXPECT_EQ(shown.pixelColor(0, 0), red);
            EXPECT_EQ(shown.pixelColor(9, 0), red);
            EXPECT_EQ(shown.pixelColor(5, 5), QColor(0, 100, 100));
        }
    }
    // A JPEG cut in half shows what decodes of it, or says that it does not decode.
    click_row(row_named(u"truncated.jpg"));
    if (window.Image1().isVisible())
        EXPECT_EQ(window.Image1().image().size(), QSize(40, 30));
    else
        EXPECT_EQ(window.Label4().text(), QStringLiteral("FreeImage_LoadFromMemory failed"));
}

// A helper that crashes or loops is killed and the next preview works; inside its sandbox the
// helper cannot open a file or a socket.
TEST_F(Preview, TheHelperSurvivesNothingItShouldNot) {
    open_fixture("preview-media");
    preview_helper& helper = window.PreviewHelper();
    helper.time_limit = std::chrono::milliseconds(1500);
    const struct {
        preview_request_kind kind;
        int signal;
    } cases[] = {
        {preview_request_kind::crash, SIGILL},
        {preview_request_kind::spin, SIGKILL},
        {preview_request_kind::open_file, SIGSYS},
        {preview_request_kind::open_socket, SIGSYS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        preview_reply reply;
        EXPECT_FALSE(helper.ask({c.kind, "", {}}, reply));
        EXPECT_EQ(helper.last_signal(), c.signal);
        click_row(row_named(u"PHOTO.PNG"));
        EXPECT_EQ(window.Label4().text(), QStringLiteral("PHOTO.PNG"));
        EXPECT_TRUE(window.Image1().isVisible());
    }
}

// Sounds are decoded by the helper, in its sandbox, to 16-bit samples at their own rate: a WAV's
// samples come back exactly, an MP3's at about its length, and a damaged WAV does not decode.
TEST_F(Preview, TheHelperDecodesSoundsToSamples) {
    preview_helper& helper = window.PreviewHelper();
    const std::string wav = file_bytes("preview-media", "/song.WAV");
    ASSERT_EQ(wav.size(), 44u + 88200u);
    const auto ask = [&](const char* extension, const std::string& bytes, preview_reply& reply) {
        return helper.ask({preview_request_kind::sound, extension, {bytes.begin(), bytes.end()}}, reply);
    };
    preview_reply reply;
    ASSERT_TRUE(ask(".wav", wav, reply));
    EXPECT_EQ(reply.status, preview_status::ok);
    EXPECT_EQ(reply.width_or_rate, 22050u);
    EXPECT_EQ(reply.height_or_channels, 2u);
    EXPECT_EQ(std::string(reply.payload.begin(), reply.payload.end()), wav.substr(44));
    ASSERT_TRUE(ask(".mp3", file_bytes("preview-media", "/tone.mp3"), reply));
    EXPECT_EQ(reply.status, preview_status::ok);
    EXPECT_EQ(reply.width_or_rate, 22050u);
    EXPECT_EQ(reply.height_or_channels, 2u);
    // The encoder's delay and its last frame's padding come back as a few thousand samples more.
    EXPECT_GE(reply.payload.size(), 88200u);
    EXPECT_LE(reply.payload.size(), 88200u * 11 / 10);
    ASSERT_TRUE(ask(".wav", file_bytes("preview-media", "/damaged.wav"), reply));
    EXPECT_EQ(reply.status, preview_status::failed);
    ASSERT_TRUE(ask(".sgt", wav, reply));
    EXPECT_EQ(reply.status, preview_status::unsupported);
}

// MIDI files render with the system's General MIDI soundfont, bare or in their RIFF wrapper.
TEST_F(Preview, MidiRendersWithTheSoundfont) {
    std::error_code error;
    if (!std::filesystem::exists("/usr/share/sounds/sf2/default-GM.sf2", error) &&
        !std::filesystem::exists("/usr/share/sounds/sf3/default-GM.sf3", error))
        GTEST_SKIP() << "no General MIDI soundfont is installed (Debian: timgm6mb-soundfont)";
    for (const char* name : {"tune.mid", "tune.rmi"}) {
        SCOPED_TRACE(name);
        const std::string bytes = file_bytes("preview-media", std::string("/") + name);
        preview_reply reply;
        ASSERT_TRUE(window.PreviewHelper().ask(
            {preview_request_kind::sound, std::string(name).substr(4), {bytes.begin(), bytes.end()}}, reply));
        EXPECT_EQ(reply.status, preview_status::ok);
        EXPECT_EQ(reply.width_or_rate, 44100u);
        EXPECT_EQ(reply.height_or_channels, 2u);
        // Four quarter notes at 120 beats a minute: two seconds of sound, and not silence.
        EXPECT_GE(reply.payload.size(), 2u * 44100 * 4);
        EXPECT_NE(std::count(reply.payload.begin(), reply.payload.end(), 0),
                  static_cast<long>(reply.payload.size()));
    }
}

// Speakers that keep what they are given.
struct recording_output final : platform::sound_output {
    bool available() const override { return true; }
    bool play(const platform::decoded_sound& sound) override {
        played.push_back(sound);
        playing = true;
        return true;
    }
    void stop() override {
        if (playing) ++stopped_while_playing;
        playing = false;
    }
    std::vector<platform::decoded_sound> played;
    bool playing = false;
    int stopped_while_playing = 0;
};

// A sound plays under its name, another click stops it first, and a sound that does not decode
// says so in maroon.
TEST_F(Preview, SoundsPlayUnderTheirNames) {
    // Bound for the test only: the window outlives the speakers.
    struct bound_speakers {
        TForm1& window;
        recording_output output;
        explicit bound_speakers(TForm1& w) : window(w) {
            window.manager().bind_sound_preview(&output, &window.SoundDecoder());
        }
        ~bound_speakers() { window.manager().bind_sound_preview(nullptr, nullptr); }
    } bound(window);
    recording_output& speakers = bound.output;
    open_fixture("preview-media");
    click_row(row_named(u"tone.mp3"));
    EXPECT_EQ(window.Label4().text(), QStringLiteral("tone.mp3"));
    EXPECT_EQ(caption_colour(), readable_on(QColor(0, 0, 0x80), QApplication::palette()));
    ASSERT_EQ(speakers.played.size(), 1u);
    EXPECT_EQ(speakers.played[0].rate, 22050);
    EXPECT_EQ(speakers.played[0].channels, 2);
    EXPECT_GE(speakers.played[0].samples.size(), 88200u);
    click_row(row_named(u"song.WAV"));
    EXPECT_EQ(speakers.stopped_while_playing, 1);
    ASSERT_EQ(speakers.played.size(), 2u);
    EXPECT_EQ(speakers.played[1].samples.size(), 88200u);
    EXPECT_EQ(window.Label4().text(), QStringLiteral("song.WAV"));
    click_row(row_named(u"damaged.wav"));
    EXPECT_EQ(speakers.stopped_while_playing, 2);
    EXPECT_EQ(window.Label4().text(), QStringLiteral("Can't preview file damaged.wav"));
    EXPECT_EQ(caption_colour(), readable_on(QColor(0x80, 0, 0), QApplication::palette()));
}

// Where nothing can play, the start says so once in the log, and sound files show as text.
TEST_F(Preview, WithoutSpeakersSoundsShowAsText) {
    if (!QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "this machine has an audio output";
    const QString report = QStringLiteral("Sound subsystem core file is does not exist");
    int reports = 0;
    for (int i = 0; i < window.ListView3().count(); ++i)
        reports += window.ListView3().item(i)->text().contains(report) ? 1 : 0;
    EXPECT_EQ(reports, 1);
    open_fixture("preview-media");
    click_row(row_named(u"tone.mp3"));
    EXPECT_EQ(window.Label4().text(), QStringLiteral("tone.mp3"));
    EXPECT_TRUE(window.RichEdit1().isVisible());
}

}  // namespace
}  // namespace kvl::app
