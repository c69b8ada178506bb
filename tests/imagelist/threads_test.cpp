// Lists on every thread at once: eight threads, each with its own lists, add, draw, move,
// remove, save and load at random for a bounded time, each list held against a model of
// what it must hold; and bitmaps made on one thread are handed to others, which add them
// and free them under each other, and pictures are shared between threads. Built again
// under the thread checker by ./test.sh.
// CRVN_STRESS_SECONDS sets how long the threads run (default 1).
#include "imagelist_fixtures.h"

#include <corvane/imagelist/cCRVNImageSet.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/picture.h>
#include <corvane/platform/runtime_error.h>
#include "platform/files/icon_theme.h"
#include "platform/gdi/diagnostics.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;
using host::Variant;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 8;
constexpr std::size_t kMaxImages = 12;  // keeps a check of every image cheap

std::chrono::duration<double> StressTime() {
    const char* seconds = std::getenv("CRVN_STRESS_SECONDS");
    return std::chrono::duration<double>(seconds ? std::atof(seconds) : 1.0);
}

// A bitmap handed between threads; each thread that takes it may add it and free it, and
// exactly one free of it may succeed.
struct Handed {
    HBITMAP bitmap;
    char letter;
    std::atomic<int> frees{0};
};

// Bitmaps made by any thread, taken by any other without being taken out, so that two
// threads may add and free the same one at once.
class Board {
public:
    void Post(std::shared_ptr<Handed> h) {
        const std::lock_guard guard(lock_);
        all_.push_back(h);
        if (open_.size() < 16) open_.push_back(std::move(h));
        else open_[all_.size() % open_.size()] = std::move(h);
    }
    std::shared_ptr<Handed> Take(std::mt19937& random) {
        const std::lock_guard guard(lock_);
        if (open_.empty()) return nullptr;
        return open_[random() % open_.size()];
    }
    std::vector<std::shared_ptr<Handed>> All() {
        const std::lock_guard guard(lock_);
        return all_;
    }
    // Pictures of images, shared by threads that copy and drop them while their maker drops
    // its own copy.
    void PostPicture(PictureRef picture) {
        const std::lock_guard guard(lock_);
        pictures_[nextPicture_++ % std::size(pictures_)] = std::move(picture);
    }
    PictureRef TakePicture(std::mt19937& random) {
        const std::lock_guard guard(lock_);
        return pictures_[random() % std::size(pictures_)];
    }
    void DropPictures() {
        const std::lock_guard guard(lock_);
        for (PictureRef& p : pictures_) p = {};
    }

private:
    std::mutex lock_;
    PictureRef pictures_[8];
    std::size_t nextPicture_ = 0;
    std::vector<std::shared_ptr<Handed>> open_;
    std::vector<std::shared_ptr<Handed>> all_;
};

struct Entry {
    char letter;
    std::string key;  // "" for none
};

struct Model {
    std::vector<Entry> entries;
    std::string Letters() const {
        std::string s;
        for (const Entry& e : entries) s += e.letter;
        return s;
    }
    std::vector<std::string> Keys() const {
        std::vector<std::string> k;
        for (const Entry& e : entries) k.push_back(e.key);
        return k;
    }
};

std::string SourceFile(const std::string& relative) { return std::string(CRVN_SOURCE_DIR) + "/" + relative; }

// One thread's run; the faults it finds, one line each.
class Worker {
public:
    Worker(int index, Board& board, std::string folder)
        : index_(index), random_(std::uint32_t(index) * 7919u + 1), board_(board), folder_(std::move(folder)) {}

    std::string Run(Clock::time_point end) {
        ilt::MakeList(list_);
        while (Clock::now() < end && faults_.tellp() < 2000) Step();
        Check("at the end");
        list_.Destroy();
        return faults_.str();
    }

private:
    void Step() {
        switch (random_() % 16) {
        case 0: case 1: case 2: Add(); break;
        case 3: case 4: Check("after a draw"); break;
        case 5: case 6: Move(); break;
        case 7: case 8: Remove(); break;
        case 9: SaveAndLoad(); break;
        case 10: LoadFile(); break;
        case 11: Scalable(); break;
        case 12: Hand(); break;
        default: TakeHanded(); break;
        }
    }

    void Fault(const std::string& what) { faults_ << "thread " << index_ << ": " << what << '\n'; }

    void Add() {
        if (model_.entries.size() >= kMaxImages) return Remove();
        const char letter = char('A' + random_() % 26);
        const std::string key = random_() % 2 ? std::to_string(index_ * 100000 + next_++) + "k" : "";
        if (!ilt::AddLetters(list_, std::string(1, letter), key.empty() ? Variant::Missing() : Variant(key)))
            return Fault("an add failed");
        model_.entries.push_back({letter, key});
    }

    void Check(const char* when) {
        if (ilt::Letters(list_) != model_.Letters()) Fault(std::string("images differ from the model ") + when);
        if (ilt::Keys(list_) != model_.Keys()) Fault(std::string("keys differ from the model ") + when);
    }

    // MoveImage(a, b): image a stands just in front of image b, or at the end.
    void Move() {
        const std::size_t n = model_.entries.size();
        if (n < 2) return Add();
        const std::size_t from = random_() % n;
        const std::size_t before = random_() % (n + 1);
        if (before == n) {
            list_.MoveImage(Variant(std::int32_t(from + 1)));
        } else {
            list_.MoveImage(Variant(std::int32_t(from + 1)), Variant(std::int32_t(before + 1)));
        }
        std::vector<Entry>& e = model_.entries;
        const Entry moved = e[from];
        if (before == n) {
            e.erase(e.begin() + std::ptrdiff_t(from));
            e.push_back(moved);
        } else if (before != from) {
            const std::size_t to = before > from ? before - 1 : before;
            e.erase(e.begin() + std::ptrdiff_t(from));
            e.insert(e.begin() + std::ptrdiff_t(to), moved);
        }
    }

    void Remove() {
        if (model_.entries.empty()) return;
        const std::size_t at = random_() % model_.entries.size();
        list_.RemoveImage(Variant(std::int32_t(at + 1)));
        model_.entries.erase(model_.entries.begin() + std::ptrdiff_t(at));
    }

    void SaveAndLoad() {
        const std::string path = folder_ + "/list-" + std::to_string(index_) + ".png";
        if (!list_.SaveToFile(path)) return Fault("a save failed");
        cCRVNImageList back;
        ilt::MakeList(back);
        if (!back.AddFromListFile(path)) return Fault("a saved list did not load");
        if (ilt::Letters(back) != model_.Letters() || ilt::Keys(back) != model_.Keys())
            Fault("a list loaded back differs from the one saved");
    }

    // A real file through the loader, into a list of its own size.
    void LoadFile() {
        cCRVNImageList strip;
        strip.IconSizeX(24);
        strip.IconSizeY(24);
        strip.ColourDepth(24);
        if (!strip.Create()) return Fault("a 24 x 24 list was not made");
        if (!strip.AddFromFile(SourceFile("resources/256-1.bmp"), IMAGE_BITMAP, Variant::Missing(), false, ilt::kCyan))
            return Fault("256-1.bmp did not load");
        if (strip.ImageCount() != 16) Fault("256-1.bmp gave " + std::to_string(strip.ImageCount()) + " images, not 16");
    }

    // SVG drawn at every size of a set, and an icon of the test themes.
    void Scalable() {
#ifdef CRVN_SVG
        cCRVNImageSet set;
        if (!set.Create({16, 24})) return Fault("a set was not made");
        if (!set.AddFromSvgFile(SourceFile("tests/platform/files/icon-themes/icons/sizes/scal/drawn.svg"), "drawn"))
            Fault("an SVG file did not load");
        if (!set.AddFromIconTheme("drawn", "themed", Variant::Missing(), "sizes"))
            Fault("a theme icon did not load");
        if (set.ImageCount() != 2) Fault("a set holds " + std::to_string(set.ImageCount()) + " images, not 2");
#endif
    }

    // A bitmap of one letter for other threads to add and free, and a picture of an image
    // for them to copy and drop.
    void Hand() {
        if (!model_.entries.empty()) {
            const PictureRef picture = list_.ItemPicture(Variant(std::int32_t(1 + random_() % model_.entries.size())));
            if (!picture) return Fault("an image gave no picture");
            board_.PostPicture(picture);
        }
        auto h = std::make_shared<Handed>();
        h->letter = char('A' + random_() % 26);
        h->bitmap = ilt::LetterStrip(std::string(1, h->letter));
        if (!h->bitmap) return Fault("a bitmap was not made");
        board_.Post(std::move(h));
    }

    // Adds a handed bitmap, which another thread may be freeing meanwhile: the add either
    // takes its letter or is refused; then frees it, which only one thread may do.
    void TakeHanded() {
        if (const PictureRef picture = board_.TakePicture(random_); picture && picture.Width() != ilt::kCell)
            Fault("a shared picture is " + std::to_string(picture.Width()) + " pixels wide");
        std::shared_ptr<Handed> h = board_.Take(random_);
        if (!h) return Hand();
        if (model_.entries.size() < kMaxImages) {
            const int before = list_.ImageCount();
            try {
                list_.AddFromHandle(h->bitmap, IMAGE_BITMAP, Variant::Missing(), ilt::kMagenta);
            } catch (const host::RuntimeError&) {
                // refused as stale: nothing added
            }
            const int added = list_.ImageCount() - before;
            if (added == 1) model_.entries.push_back({h->letter, ""});
            else if (added != 0) Fault("a handed bitmap added " + std::to_string(added) + " images");
        }
        if (random_() % 2 && DeleteObject(h->bitmap)) ++h->frees;
    }

    int index_;
    std::mt19937 random_;
    Board& board_;
    std::string folder_;
    cCRVNImageList list_;
    Model model_;
    int next_ = 0;
    std::ostringstream faults_;
};

TEST(Threads, ListsOnEveryThreadHoldWhatTheirModelsHoldAndHandedBitmapsAreFreedOnce) {
#ifdef CRVN_SVG
    // Before any thread starts: the environment is read by the theme lookup.
    ::setenv("XDG_DATA_DIRS", SourceFile("tests/platform/files/icon-themes").c_str(), 1);
    ::setenv("HOME", "/nonexistent", 1);
    ::setenv("XDG_DATA_HOME", "/nonexistent", 1);
    // Every lookup rechecks the themes' folders, so that the threads meet in the recheck too.
    SetIconThemeRecheckInterval(std::chrono::milliseconds(0));
#endif
    const std::string folder = std::filesystem::temp_directory_path() /
                               ("crvn-threads-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Drawn theme icons are kept in the test's own folder, found and written by every thread.
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    const std::uint64_t objects = LiveObjectsTotal();
    Board board;
    std::vector<std::string> faults(kThreads);
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(StressTime());
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] { faults[std::size_t(i)] = Worker(i, board, folder).Run(end); });
    }
    for (const std::string& f : faults) EXPECT_EQ(f, "");
    board.DropPictures();

    int handed = 0;
    for (const auto& h : board.All()) {
        if (DeleteObject(h->bitmap)) ++h->frees;
        EXPECT_EQ(h->frees.load(), 1) << "a handed bitmap was freed " << h->frees << " times";
        ++handed;
    }
    EXPECT_GT(handed, 0) << "no bitmap was handed between threads";
    EXPECT_EQ(LiveObjectsTotal(), objects) << "objects left behind";
    std::filesystem::remove_all(folder);
}

}  // namespace
