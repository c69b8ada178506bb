// The SVG decoder process: documents that crash, hang or bloat the renderer, made here and
// loaded by every way an SVG comes in (LoadImageA, a list's AddFromFile, a set's
// AddFromSvgFile, AddFromFiles, AddFromIconFile and AddFromIconTheme), each failing with
// its own reason within the deadline and leaving the program, its list and the next load
// as they were; the decoder missing; several threads at once; and the decoder's sandbox,
// from inside (what it refuses) and from outside (what it opens, under strace).
#include "imagelist_fixtures.h"

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/imagelist/cCRVNImageSet.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/last_error.h>
#include <corvane/platform/svg_decoder.h>
#include "platform/files/load_image.h"
#include "platform/imagefiles/svg_channel.h"
#include "platform/imagefiles/svg_decode.h"
#include "platform/imagefiles/svg_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

using namespace platform;
namespace fs = std::filesystem;

namespace ilt {
namespace {

using host::Variant;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kOpen = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)";
const std::string kGood = kOpen + R"(<rect width="16" height="16" fill="#0000ff"/></svg>)";

std::string Filtered(const std::string& primitives) {
    return kOpen + R"(<filter id="f">)" + primitives +
           R"~(</filter><rect width="16" height="16" filter="url(#f)"/></svg>)~";
}

std::string Repeated(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string Gzip(const std::string& in) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, uLong(in.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Each document of the table: what the renderer does with it in the program's own process.
std::string TextAtHugeSize() { return kOpen + R"(<text y="10" font-size="1e8">A</text></svg>)"; }
std::string TileOfNothing() { return Filtered(R"(<feFlood width="0" height="0"/><feTile/>)"); }
std::string EntityExpansion() {  // 160 KB: 100,000 characters 20,000 times over
    return R"(<!DOCTYPE svg [<!ENTITY e ")" + std::string(100000, 'x') + R"(">]>)" + kOpen + "<text>" +
           Repeated("&e;", 20000) + "</text></svg>";
}
std::string EndlessTurbulence() { return Filtered(R"(<feTurbulence baseFrequency="0.1" numOctaves="1000000000"/>)"); }
std::string LongText() { return kOpen + "<text y=\"10\">" + Repeated("Lorem ipsum dolor sit amet ", 4000) + "</text></svg>"; }
std::string HugeFloods() {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="8192" height="8192"><filter id="f" x="0" y="0" width="1" height="1">)" +
           Repeated(R"(<feFlood flood-color="red" result="a"/><feComposite in="a" in2="SourceGraphic"/>)", 60) +
           R"~(</filter><rect width="8192" height="8192" filter="url(#f)"/></svg>)~";
}
std::string ChainedBlurs() {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="2048" height="2048"><filter id="f">)" +
           Repeated(R"(<feGaussianBlur stdDeviation="300"/>)", 20) +
           R"~(</filter><rect width="2048" height="2048" filter="url(#f)"/></svg>)~";
}
// 16 MiB of rects in a .svgz of 40 KB: each element costs the renderer some hundred bytes,
// so the elements, not the text, run out of memory.
std::string CompressedRects() {
    return Gzip(kOpen + Repeated(R"(<rect width="1" height="1"/>)", (16u << 20) / 28) + "</svg>");
}

// The ways an SVG file comes in; each returns whether it added or loaded anything.
struct Context {
    cCRVNImageList& list;
    cCRVNImageSet& set;
    fs::path themes;
};
using Way = std::function<bool(Context&, const std::string& file)>;

bool ByLoadImageIcon(Context&, const std::string& file) {
    const HANDLE32 h = LoadImageA(0, file.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE);
    if (h) DestroyIcon(HICON(h));
    return h != 0;
}
bool ByLoadImageBitmap(Context&, const std::string& file) {
    const HANDLE32 h = LoadImageA(0, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (h) DeleteObject(HGDIOBJ(h));
    return h != 0;
}
bool ByListAddFromFile(Context& c, const std::string& file) { return c.list.AddFromFile(file, IMAGE_ICON) != 0; }
// A bitmap is drawn at the document's own size.
bool ByListAddBitmapFile(Context& c, const std::string& file) { return c.list.AddFromFile(file, IMAGE_BITMAP) != 0; }
bool BySetAddFromSvgFile(Context& c, const std::string& file) { return c.set.AddFromSvgFile(file); }
bool BySetAddFromFiles(Context& c, const std::string& file) {
    return c.set.AddFromFiles({{16, file}}, IMAGE_ICON);
}
bool BySetAddFromIconFile(Context& c, const std::string& file) { return c.set.AddFromIconFile(file); }
// The file as the icon "probe" of a made scalable theme.
bool BySetAddFromIconTheme(Context& c, const std::string& file) {
    const fs::path dir = c.themes / "icons" / "probe";
    fs::create_directories(dir / "scalable");
    std::ofstream(dir / "index.theme") << "[Icon Theme]\nName=Probe\nDirectories=scalable\n\n"
                                          "[scalable]\nSize=16\nMinSize=1\nMaxSize=512\nType=Scalable\n";
    fs::copy_file(file, dir / "scalable" / "probe.svg", fs::copy_options::overwrite_existing);
    return c.set.AddFromIconTheme("probe", Variant::Missing(), Variant::Missing(), "probe");
}

struct Hostile {
    const char* name;
    std::function<std::string()> make;
    Way way;
    const char* reason;  // in LastErrorText
    milliseconds deadline;
    std::uint64_t memory;
};

class SvgDecoderTest : public ImageListTest {
protected:
    void SetUp() override {
        ImageListTest::SetUp();
        dir_ = fs::temp_directory_path() / ("svg-decoder-test-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        setenv("HOME", "/nonexistent", 1);
        setenv("XDG_DATA_HOME", "/nonexistent", 1);
        setenv("XDG_DATA_DIRS", dir_.c_str(), 1);
        saved_ = GetSvgDecoderLimits();
    }
    void TearDown() override {
        SetSvgDecoderLimits(saved_);
        SetSvgDecoderPath("");
        fs::remove_all(dir_);
        ImageListTest::TearDown();
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    fs::path dir_;
    SvgDecoderLimits saved_;
};

// Resident memory of this process, in bytes.
std::uint64_t Resident() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::uint64_t(sysconf(_SC_PAGESIZE));
}

TEST_F(SvgDecoderTest, HostileDocumentsFailWithTheirReasonAndHarmNothing) {
    const milliseconds quick(500), ample(4000);
    const std::uint64_t small = 256ull << 20, large = 1ull << 30;
    const char* const kCrashed = "SVG decoder crashed: panicked at 'assertion failed";  // the renderer's words
    const char* const kMemory = "SVG decoder ran out of memory (limit 256 MiB)";
    const char* const kLate = "SVG decoder stopped after 0.5 s";
    const Hostile table[] = {
        {"text at font-size 1e8", TextAtHugeSize, ByLoadImageIcon, kCrashed, ample, small},
        {"feTile of an empty flood", TileOfNothing, BySetAddFromIconFile, kCrashed, ample, small},
        {"an entity of 100,000 characters 20,000 times", EntityExpansion, BySetAddFromFiles, kMemory, ample, small},
        {"feTurbulence of 10^9 octaves", EndlessTurbulence, BySetAddFromIconTheme, kLate, quick, small},
        {"a text of 100 KB", LongText, BySetAddFromSvgFile, kLate, quick, large},
        {"60 floods at 8192 x 8192, its own size", HugeFloods, ByLoadImageBitmap, kMemory, ample, small},
        {"20 chained blurs at 2048 x 2048, its own size", ChainedBlurs, ByListAddBitmapFile, kLate, quick, large},
        {"16 MiB of rects in a small svgz", CompressedRects, ByListAddFromFile,
         "SVG decoder ran out of memory (limit 128 MiB)", ample, 128ull << 20},
    };
    cCRVNImageList list;
    MakeList(list, "AB", {"a", "b"});
    cCRVNImageSet set;
    ASSERT_TRUE(set.Create({16, 24}, 32));
    Context c{list, set, dir_};
    const std::string good = Write("good.svg", kGood);
    ASSERT_TRUE(set.AddFromSvgFile(good, "good")) << LastErrorText();  // the decoder started, the client's memory taken
    // Made first, so that the program's memory is measured without the test's own.
    std::vector<std::string> files;
    for (const Hostile& h : table) files.push_back(Write("hostile-" + std::to_string(files.size()) + ".svg", h.make()));
    const std::uint64_t residentBefore = Resident();
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const Hostile& h = table[i];
        const std::string& file = files[i];
        SCOPED_TRACE(h.name);
        SetSvgDecoderLimits({h.deadline, h.memory});
        ASSERT_TRUE(set.AddFromSvgFile(good)) << LastErrorText();  // a decoder running with these limits
        const std::string letters = Letters(list);
        const std::vector<std::string> keys = Keys(list);
        const std::int32_t setCount = set.ImageCount();

        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(h.way(c, file));
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        EXPECT_NE(LastErrorText().find(h.reason), std::string::npos) << LastErrorText();
        EXPECT_LE(took, h.deadline + milliseconds(500)) << LastErrorText();

        EXPECT_EQ(Letters(list), letters);
        EXPECT_EQ(Keys(list), keys);
        EXPECT_EQ(set.ImageCount(), setCount);
        for (std::int32_t s : set.Sizes()) EXPECT_EQ(set.List(s)->ImageCount(), setCount);
        EXPECT_TRUE(h.way(c, good)) << "the next load: " << LastErrorText();
    }
    EXPECT_LT(Resident(), residentBefore + (10u << 20));
}

// A program whose own address space is limited gets the failure too, where glib would
// have aborted it: the decoder is a process of its own, the limit its own.
TEST_F(SvgDecoderTest, AProgramUnderAnAddressLimitGoesOn) {
    const std::string good = Write("good.svg", kGood);
    const std::string bomb = Write("bomb.svg", EntityExpansion());
    cCRVNImageList list;
    MakeList(list, "AB", {"a", "b"});
    SetSvgDecoderLimits({milliseconds(4000), 256ull << 20});
    const pid_t child = fork();
    if (child == 0) {
        rlimit rl{};
        getrlimit(RLIMIT_AS, &rl);
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        rl.rlim_cur = pages * sysconf(_SC_PAGESIZE) + (512ull << 20);
        setrlimit(RLIMIT_AS, &rl);
        const bool refused = list.AddFromFile(bomb, IMAGE_ICON) == 0 &&
                             LastErrorText().find("SVG decoder") != std::string::npos;
        const bool next = list.AddFromFile(good, IMAGE_ICON) != 0;
        _exit(refused && next && Letters(list).substr(0, 2) == "AB" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Where the decoder is not, the load says where it was looked for and how to point to it;
// files of other formats load as ever.
TEST_F(SvgDecoderTest, AMissingDecoderIsSaidAndNothingElseChanges) {
    const std::string good = Write("good.svg", kGood);
    cCRVNImageList list;
    MakeList(list, "AB", {"a", "b"});
    for (const char* path : {"/nonexistent/corvane-svg-decoder", "relative/corvane-svg-decoder", "/etc/passwd"}) {
        SCOPED_TRACE(path);
        SetSvgDecoderPath(path);
        EXPECT_EQ(list.AddFromFile(good, IMAGE_ICON), 0);
        EXPECT_NE(LastErrorText().find(std::string("SVG decoder not found (looked for ") + path), std::string::npos)
            << LastErrorText();
        EXPECT_NE(LastErrorText().find("CORVANE_SVG_DECODER"), std::string::npos) << LastErrorText();
        EXPECT_EQ(Letters(list), "AB");
    }
    HBITMAP strip = LetterStrip("C");
    EXPECT_TRUE(list.AddFromHandle(strip, IMAGE_BITMAP, "c"));
    DeleteObject(strip);
    SetSvgDecoderPath("");
    EXPECT_NE(list.AddFromFile(good, IMAGE_ICON), 0) << LastErrorText();
}

// Threads that draw at once each get their own document's pixels, whichever runs first,
// and a document parsed before the decoder was restarted is drawn all the same.
TEST_F(SvgDecoderTest, ThreadsGetTheirOwnPictures) {
    auto doc = [](int i) {
        std::ostringstream s;
        s << kOpen << "<rect width=\"" << 1 + i % 16 << "\" height=\"16\" fill=\"#" << std::hex << 0x100000 + i * 977
          << "\"/></svg>";
        const std::string t = s.str();
        return std::vector<std::uint8_t>(t.begin(), t.end());
    };
    constexpr int kThreads = 6, kEach = 40;
    std::vector<std::vector<std::uint32_t>> want(kThreads * kEach);
    for (int i = 0; i < kThreads * kEach; ++i) {
        Result<DecodedImage> img = DecodeSvg(doc(i), 16, 16);
        ASSERT_TRUE(img) << img.error();
        want[i].assign(img->bgra.begin(), img->bgra.end());
    }
    Result<SvgDocument> kept = SvgDocument::Parse(doc(7));
    ASSERT_TRUE(kept) << kept.error();
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k) {
                const int i = t * kEach + k;
                Result<DecodedImage> img = k % 2 ? DecodeSvg(doc(i), 16, 16) : SvgDocument::Parse(doc(i))->Draw(16, 16);
                if (!img || std::vector<std::uint32_t>(img->bgra.begin(), img->bgra.end()) != want[i]) ++wrong[t];
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
    SetSvgDecoderLimits({milliseconds(4000), 128ull << 20});  // a new decoder, which never saw `kept`
    Result<DecodedImage> again = kept->Draw(16, 16);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(std::vector<std::uint32_t>(again->bgra.begin(), again->bgra.end()), want[7]);
}

// A decoder gone wrong - one that says its ring to the program holds more than it can,
// before a reply that would pass - fails the load as broken instead of having its ring read
// round; the real decoder then draws the next.
TEST_F(SvgDecoderTest, ABrokenDecodersRingIsRefused) {
    if (std::system("python3 -c pass 2>/dev/null") != 0) GTEST_SKIP() << "no python3 here to stand in for a broken decoder";
    // The ring to the program begins after the one to the decoder: each its head and its
    // tail, a cache line each, and 256 KiB of bytes. The reply: a 16 x 16 picture.
    const std::string fake = Write("broken-decoder", "#!/usr/bin/python3\n"
                                                     "import mmap, os, struct, time\n"
                                                     "m = mmap.mmap(4, 0)\n"
                                                     "ring = 2 * 64 + (256 << 10)\n"
                                                     "reply = struct.pack('=IBBHIIqqiiQ', 0, 0, 0, 0, 0, 0, 0, 0, 16, 16, 1024)\n"
                                                     "m[ring + 128:ring + 128 + 48 + 1024] = reply + b'\\xff' * 1024\n"
                                                     "m[ring:ring + 8] = struct.pack('=Q', 1 << 40)\n"
                                                     "os.write(3, b'x')\n"
                                                     "time.sleep(10)\n");
    fs::permissions(fake, fs::perms::owner_all);
    SetSvgDecoderLimits({milliseconds(2000), 256ull << 20});
    SetSvgDecoderPath(fake);
    cCRVNImageList list;
    MakeList(list, "AB", {"a", "b"});
    const std::string good = Write("good.svg", kGood);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(list.AddFromFile(good, IMAGE_ICON), 0);
    EXPECT_LT(Clock::now() - start, milliseconds(1500)) << "waited for the deadline: " << LastErrorText();
    EXPECT_NE(LastErrorText().find("SVG decoder gave a bad answer"), std::string::npos) << LastErrorText();
    EXPECT_EQ(Letters(list), "AB");
    SetSvgDecoderPath("");
    EXPECT_NE(list.AddFromFile(good, IMAGE_ICON), 0) << LastErrorText();
}

// A thread whose decoder is held by another thread's endless document takes a decoder of
// its own, and a document parsed by the held one is drawn there all the same, from its
// bytes sent again.
TEST_F(SvgDecoderTest, AThreadWhoseDecoderIsHeldDrawsOnAnother) {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2)
        GTEST_SKIP() << "one processor: one decoder serves every thread in turn";
    SetSvgDecoderLimits({milliseconds(1000), 256ull << 20});
    const std::string red = kOpen + R"(<rect width="16" height="16" fill="#ff0000"/></svg>)";
    const std::vector<std::uint8_t> redBytes(red.begin(), red.end());
    Result<SvgDocument> kept = SvgDocument::Parse(redBytes);  // by the one decoder running
    ASSERT_TRUE(kept) << kept.error();
    const std::string endless = EndlessTurbulence();
    std::atomic<bool> heldDone{false};
    std::string heldWhy;
    std::thread holder([&] {
        const Result<DecodedImage> img = DecodeSvg({reinterpret_cast<const std::uint8_t*>(endless.data()), endless.size()}, 16, 16);
        heldWhy = img ? "drawn" : img.error();
        heldDone = true;
    });
    std::this_thread::sleep_for(milliseconds(200));  // the holder has the decoder by then
    const Result<DecodedImage> again = kept->Draw(16, 16);
    const bool whileHeld = !heldDone;
    holder.join();
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(whileHeld) << "waited for the held decoder";
    EXPECT_EQ(again->bgra[0], 0xFFFF0000u);
    EXPECT_EQ(std::vector<std::uint32_t>(again->bgra.begin(), again->bgra.end()),
              std::vector<std::uint32_t>(again->bgra.size(), 0xFFFF0000u));
    EXPECT_NE(heldWhy.find("SVG decoder stopped after 1 s"), std::string::npos) << heldWhy;
}

// Each end of the channel waits awake for the other only where that pays: while the other
// usually answers within the window, never where it may not, and after losing its processor
// in a wait awake (a machine whose processors are all taken) only again many waits later.
TEST(SvgChannelPatience, WaitsAwakeOnlyWhereItPays) {
    using svgchannel::Awake;
    using std::chrono::microseconds;
    struct Wait {
        microseconds took;
        Awake how;
    };
    struct Case {
        const char* what;
        microseconds bound;
        std::vector<Wait> waits;
        bool awake;  // after them
    };
    const auto times = [](std::size_t n, Wait w) { return std::vector<Wait>(n, w); };
    const auto then = [](std::vector<Wait> a, const std::vector<Wait>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Wait quick{microseconds(40), Awake::Given}, slow{microseconds(900), Awake::Spent},
        displaced{microseconds(60), Awake::Displaced};
    const Case cases[] = {
        {"nothing learnt yet", microseconds(300), {}, true},
        {"not allowed", microseconds(0), {}, false},
        {"answers within the window", microseconds(300), times(20, quick), true},
        {"answers usually later", microseconds(300), times(20, slow), false},
        {"answers that came quicker again", microseconds(300), then(times(20, slow), times(20, quick)), true},
        {"one wait of the decoder's start", microseconds(300), then(times(5, quick), {{microseconds(9000), Awake::Spent}}), true},
        {"its processor lost", microseconds(300), {displaced}, false},
        {"many waits after that", microseconds(300), then({displaced}, times(63, quick)), false},
        {"and then", microseconds(300), then({displaced}, times(64, quick)), true},
    };
    for (const Case& c : cases) {
        svgchannel::Patience patience;
        patience.Bound(c.bound);
        for (const Wait& w : c.waits) patience.Learn(w.took, w.how);
        const svgchannel::Clock::time_point now = svgchannel::Clock::now();
        EXPECT_EQ(patience.AwakeUntil(now), c.awake ? now + c.bound : now) << c.what;
    }
}

// The decoders a burst of threads started go once idle past their limit, when a session
// takes another; that one stays, and a document parsed by one that went still draws.
TEST_F(SvgDecoderTest, IdleDecodersGoButTheOneInUse) {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2)
        GTEST_SKIP() << "one processor: one decoder";
    SetSvgDecoderLimits({milliseconds(2000), 200ull << 20});  // none of the earlier tests' decoders
    const std::string red = kOpen + R"(<rect width="16" height="16" fill="#ff0000"/></svg>)";
    const std::vector<std::uint8_t> redBytes(red.begin(), red.end()), blue(kGood.begin(), kGood.end());
    std::optional<SvgDocument> kept;
    {
        svgprocess::Session held;  // as another thread would hold one
        const Result<svgprocess::Answer> drawn = held.Ask({svgwire::kDraw, 0, 16, 16, blue.size()}, blue);
        ASSERT_TRUE(drawn) << drawn.error();
        Result<SvgDocument> parsed = SvgDocument::Parse(redBytes);  // by a second decoder
        ASSERT_TRUE(parsed) << parsed.error();
        kept.emplace(std::move(*parsed));
    }
    ASSERT_EQ(svgprocess::RunningDecoders(), 2u);
    ASSERT_TRUE(DecodeSvg(blue, 16, 16));
    EXPECT_EQ(svgprocess::RunningDecoders(), 2u) << "one idle within its limit went";
    const milliseconds limit = svgprocess::SetIdleLimit(milliseconds(0));
    const Result<DecodedImage> next = DecodeSvg(blue, 16, 16);
    const std::size_t running = svgprocess::RunningDecoders();
    const Result<DecodedImage> again = kept->Draw(16, 16);
    svgprocess::SetIdleLimit(limit);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(running, 1u);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(std::vector<std::uint32_t>(again->bgra.begin(), again->bgra.end()),
              std::vector<std::uint32_t>(again->bgra.size(), 0xFFFF0000u));
}

std::string Output(const std::string& command, int& status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    status = pclose(p);
    return out;
}

// The sandbox from inside: the decoder tries what it must be refused, once sandboxed.
TEST(SvgDecoderSandbox, RefusesFilesSocketsProgramsAndProcessesButFonts) {
    int status = -1;
    const std::string out = Output(std::string(CRVN_SVG_DECODER_PROGRAM) + " --memory-limit 268435456 --probe-sandbox", status);
    std::printf("%s", out.c_str());
    if (out.find("landlock: off") != std::string::npos && out.find("seccomp: off") != std::string::npos)
        GTEST_SKIP() << "this kernel has neither Landlock nor seccomp: the decoder runs without a sandbox";
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("read /etc/fonts/fonts.conf: allowed"), std::string::npos) << out;
}

// The sandbox from outside: the decoder, under strace, opens nothing once it has entered
// its sandbox but below the font folders and the system's libraries, and makes no socket,
// whatever documents ask for files (images, styles, inclusions by path and by URL).
TEST_F(SvgDecoderTest, TheDecoderOpensNothingButFonts) {
    const char* strace = nullptr;
    for (const char* p : {"/usr/bin/strace", "/bin/strace"})
        if (access(p, X_OK) == 0) strace = p;
    if (!strace) GTEST_SKIP() << "no strace here (the package strace): what the decoder opens is not watched";
    const fs::path log = dir_ / "strace.log";
    const std::string wrapper = Write("traced-decoder",
                                      "#!/bin/sh\n" + std::string(strace) + " -f -q -o " + log.string() +
                                          " -e trace=%file,%network,landlock_restrict_self " CRVN_SVG_DECODER_PROGRAM " \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    const std::string secret = Write("secret.svg", kGood);
    const std::string png1x1 =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
    // Each is drawn without what it names outside, but the external entity, which librsvg
    // refuses whole.
    const std::string documents[] = {
        kOpen + "<image width=\"16\" height=\"16\" href=\"" + secret + "\"/></svg>",
        kOpen + "<image width=\"16\" height=\"16\" href=\"file:///etc/passwd\"/></svg>",
        kOpen + "<style>@import url(\"file:///etc/passwd\");</style><use href=\"file://" + secret + "#r\"/></svg>",
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"/etc/passwd\">]>" + kOpen + "<text>&x;</text></svg>",
        kOpen + "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"/etc/passwd\" parse=\"text\"/></svg>",
        kOpen + "<image width=\"16\" height=\"16\" href=\"http://127.0.0.1:9/x.png\"/></svg>",
        kOpen + "<image width=\"16\" height=\"16\" href=\"data:image/png;base64," + png1x1 + "\"/></svg>",
        kOpen + "<text y=\"12\" font-family=\"serif\" font-weight=\"bold\">Aa \u4e2d\u0628</text></svg>",
    };
    SetSvgDecoderPath(wrapper);
    for (const std::string& d : documents) {
        const Result<DecodedImage> img = DecodeSvg({reinterpret_cast<const std::uint8_t*>(d.data()), d.size()}, 16, 16);
        EXPECT_TRUE(img || d.find("SYSTEM") != std::string::npos) << d << ": " << img.error();
    }
    SetSvgDecoderPath("");  // the decoder stopped: strace ends with it
    std::string trace;
    for (int i = 0; i < 500 && trace.find("+++ exited") == std::string::npos; ++i) {
        std::this_thread::sleep_for(milliseconds(10));
        std::ifstream in(log);
        trace.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t sandboxed = trace.find("landlock_restrict_self");
    ASSERT_NE(sandboxed, std::string::npos) << "the decoder never entered its sandbox";
    std::istringstream after(trace.substr(sandboxed));
    int opens = 0;
    for (std::string line; std::getline(after, line);) {
        if (line.find("= -1") != std::string::npos || line.find("landlock") != std::string::npos) continue;
        if (line.find("socket(") != std::string::npos || line.find("connect(") != std::string::npos) {
            ADD_FAILURE() << "a socket: " << line;
            continue;
        }
        // "PID openat(AT_FDCWD, "path", ...) = 4": a file opened, and its path.
        const std::size_t call = line.find(" openat("), open = line.find('"', call), close = line.find('"', open + 1);
        if (call == std::string::npos || open == std::string::npos || close == std::string::npos) continue;
        ++opens;
        const std::string path = line.substr(open + 1, close - open - 1);
        bool allowed = false;
        for (const std::string folder : {"/usr/share/fonts", "/usr/local/share/fonts", "/etc/fonts", "/var/cache/fontconfig",
                                         "/usr/share/fontconfig", "/usr/lib"})
            allowed = allowed || path == folder || path.rfind(folder + "/", 0) == 0;
        EXPECT_TRUE(allowed) << line;
        EXPECT_EQ(path.find("passwd"), std::string::npos) << line;
        EXPECT_EQ(path.find(dir_.string()), std::string::npos) << line;
    }
    std::printf("%d files opened once sandboxed, each below the fonts or the system's libraries\n", opens);
}

}  // namespace
}  // namespace ilt
