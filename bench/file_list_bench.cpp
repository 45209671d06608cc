// The window's file list with a folder of one million entries: filling the list (the core adds
// every row, the view shows them) and sorting it by each column (the list's own comparison, over
// the robust sort). Offscreen, as the window's tests run; goals: a fill under 1 s, each sort
// under 2 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <memory>
#include <random>

#include "core/text.h"
#include "file_list_model.h"
#include "items/kvl_file_item_manager.h"
#include "tree_images.h"

namespace {

// Rows added per fill; the goals in the header (a fill under 1 s, each sort under 2 s) are for
// this count.
constexpr int rows = 1'000'000;

// Seeded with 42, so every run and every column sort sees the same folder. Names are "file-" plus
// a number below 10,000,000 plus one of five extensions picked by r % 5, so captions can repeat
// and sorts meet ties.
std::vector<kvl::file_row> folder_of_a_million() {
    std::mt19937_64 random(42);
    std::vector<kvl::file_row> made(rows);
    const char16_t* extensions[] = {u".jpg", u".txt", u".docx", u".mp3", u".pdf"};
    for (int i = 0; i < rows; ++i) {
        kvl::file_row& row = made[static_cast<size_t>(i)];
        const uint64_t r = random();
        row.caption = u"file-" + kvl::decimal(static_cast<int64_t>(r % 10'000'000)) + extensions[r % 5];
        row.item.type = kvl::FILE_ITEM_TYPE_FILE;
        row.item.position = i;
        // Sizes stay below 64 << 20 = 67,108,864 bytes; the KB text always adds one, so 2,048
        // bytes shows "3 KB" and 100 bytes shows "1 KB".
        row.size = static_cast<int64_t>(r % (64 << 20));
        row.size_text = kvl::decimal(row.size / 1024 + 1) + u" KB";
        row.type = u"File";
        row.image = kvl::IMAGE_FILE;
        row.created = kvl::disk_time::windows(132'000'000'000'000'000 + (r % 1'000'000'000'000'000));
        // The three times are equal, so sorting by any of them orders the same way.
        row.modified = row.created;
        row.accessed = row.created;
    }
    return made;
}

// images is declared before model because members are built in declaration order and model takes
// images by reference. The view is shown, so filling also pays for the view's reaction to the
// model.
struct shown_list {
    kvl::app::tree_images images;
    kvl::app::file_list_model model{images, nullptr};
    QTreeView view;
    kvl::kvl_file_item_manager tree;
    shown_list() {
        view.setModel(&model);
        view.setUniformRowHeights(true);
        view.resize(1000, 700);
        view.show();
        tree.bind(nullptr, &model, nullptr);
    }
    // Rows go in one by one through the manager. show_pending is called once after all of them,
    // and processEvents lets the view handle what the model signalled before timing stops.
    void fill(const std::vector<kvl::file_row>& folder) {
        for (const kvl::file_row& row : folder) tree.add_list_row(row);
        model.show_pending();
        QApplication::processEvents();
    }
};

// The folder is built once outside the timing; making and destroying the list are paused, so only
// fill is measured, twice.
void Fill(benchmark::State& state) {
    const std::vector<kvl::file_row> folder = folder_of_a_million();
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<shown_list>();
        state.ResumeTiming();
        list->fill(folder);
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(Fill)->Unit(benchmark::kMillisecond)->Iterations(2);

// DenseRange(0, 5) makes one benchmark per column 0 to 5, each clicking that column twice on a
// list filled once outside the loop.
void SortByColumn(benchmark::State& state) {
    const std::vector<kvl::file_row> folder = folder_of_a_million();
    shown_list list;
    list.fill(folder);
    for (auto _ : state) {
        list.model.click_column(static_cast<int>(state.range(0)));
        QApplication::processEvents();
    }
}
BENCHMARK(SortByColumn)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    // Offscreen only when the caller has not chosen a platform; the QApplication must exist before
    // any widget the benchmarks make.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
