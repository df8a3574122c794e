// Big zero-filled blocks: zeros to every reader, and memory only for the pages that are written, so the
// renderer's buffers that a scene does not use cost nothing.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "message/text_layer.h"
#include "render/transition.h"
#include "render/zeroed_memory.h"
#include "render_fixture.h"

namespace {

constexpr size_t PAGE = 4096;

// Under AddressSanitizer the blocks come from the checked heap, which writes what it hands out again.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool CHECKED_HEAP = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool CHECKED_HEAP = true;
#else
constexpr bool CHECKED_HEAP = false;
#endif
#else
constexpr bool CHECKED_HEAP = false;
#endif

// This process's resident anonymous memory in KiB, from the kernel's accounting.
long ResidentAnonKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "RssAnon:") {
            status >> value;
            break;
        }
    }
    return value;
}

// The pages wholly inside [data, data + size) that are in memory.
size_t ResidentPages(const uint8_t* data, size_t size) {
    uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + PAGE - 1) / PAGE * PAGE;
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) / PAGE * PAGE;
    if (end <= begin) return 0;
    std::vector<unsigned char> in((end - begin) / PAGE);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) return in.size();
    size_t count = 0;
    for (unsigned char page : in) count += page & 1;
    return count;
}

bool AllZero(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (data[i]) return false;
    return true;
}

}  // namespace

// Each case: a range of an 8-page block, page-aligned, and the bytes in it (from its start) left non-zero
// before the clear; the rest of the range is zero already, and everything outside it holds 0x5A.
TEST(ZeroedMemoryTest, ClearBytesZeroesTheWholeRangeAndNothingOutsideIt) {
    struct Case {
        size_t offset, size;
        std::vector<size_t> dirty;
    };
    const Case cases[] = {
        {0, 0, {}},                                        // nothing to clear
        {64, 5 * PAGE, {}},                                // already zero
        {0, 3 * PAGE, {0, PAGE - 1, PAGE, 3 * PAGE - 1}},  // aligned, dirty at the page edges
        {17, 2 * PAGE, {0, PAGE - 18, 2 * PAGE - 1}},      // unaligned start, the end inside a page
        {PAGE - 3, 6, {0, 5}},                             // across one page boundary
        {100, 50, {49}},                                   // inside one page, its last byte
        {PAGE + 1, 4 * PAGE, {3 * PAGE + 7}},              // only a middle page dirty
    };
    const size_t blockSize = 8 * PAGE;
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(PAGE, blockSize));
    ASSERT_NE(block, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size);
        std::memset(block, 0x5A, blockSize);
        std::memset(block + c.offset, 0, c.size);
        for (size_t at : c.dirty) block[c.offset + at] = 0xC3;
        ClearBytes(block + c.offset, c.size);
        EXPECT_TRUE(AllZero(block + c.offset, c.size));
        size_t wrong = 0;
        for (size_t i = 0; i < blockSize; ++i)
            if ((i < c.offset || i >= c.offset + c.size) && block[i] != 0x5A) ++wrong;
        EXPECT_EQ(wrong, 0u);
    }
    std::free(block);
}

TEST(ZeroedMemoryTest, ABlockReadAndClearedButNotWrittenTakesNoMemory) {
    if (CHECKED_HEAP) GTEST_SKIP() << "the checked heap writes its blocks";
    const size_t size = 32u << 20;
    long before = ResidentAnonKiB();
    ASSERT_GE(before, 0);
    ZeroedBytes block = MakeZeroedBytes(size);
    ClearBytes(block.get(), size);
    EXPECT_TRUE(AllZero(block.get(), size));
    EXPECT_LT(ResidentAnonKiB() - before, 4096);
    // What is written is cleared.
    block[10 * PAGE + 3] = 1;
    block[size - 1] = 2;
    ClearBytes(block.get(), size);
    EXPECT_EQ(block[10 * PAGE + 3], 0);
    EXPECT_EQ(block[size - 1], 0);
}

class ZeroedRendererTest : public RendererFixture {};

// A fresh renderer loads and shows a background through its packed and decode buffers; the mask buffers
// and the work image, which no step of this used, hold no page, and the packed-image cache only the pages
// of the record it stored.
TEST_F(ZeroedRendererTest, AFreshRendererShowsABackgroundWithItsUnusedBuffersOutOfMemory) {
    Pictures(R"(
picture red 800 600
fill FF0000
store iaf CG\BGRED
picture black 800 600
fill 000000
store iaf CG\BLACK
store iaf CG\BASE
)");
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    TransitionRecord now{};
    now.width = 800;
    now.height = 600;
    EXPECT_EQ(r->SetBackground("CG\\BGRED", &now), 0);
    RedrawScreen();
    EXPECT_EQ(Pixel(10, 10) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(Pixel(790, 590) & 0xFFFFFFu, 0xFF0000u);

    if (CHECKED_HEAP) GTEST_SKIP() << "the checked heap writes its blocks";
    EXPECT_EQ(ResidentPages(r->m_maskImage.get(), IMAGE_BUFFER_SIZE), 0u);
    EXPECT_EQ(ResidentPages(r->m_maskWork.get(), IMAGE_BUFFER_SIZE), 0u);
    EXPECT_EQ(ResidentPages(r->m_workImage.get(), IMAGE_BUFFER_SIZE), 0u);
    const PackedImageCache& cache = r->m_packedImageCache;
    ASSERT_GE(cache.count, 1);
    size_t stored = 0;
    for (int i = 0; i < cache.count; ++i) stored += static_cast<size_t>(cache.sizes[i]);
    EXPECT_LE(ResidentPages(cache.data.get(), PackedImageCache::DATA_SIZE), stored / PAGE + 2);
    // The first mask operation finds its buffers zero, as it always did.
    EXPECT_TRUE(AllZero(r->m_maskImage.get(), IMAGE_BUFFER_SIZE));
    EXPECT_TRUE(AllZero(r->m_maskWork.get(), IMAGE_BUFFER_SIZE));
}

// An 800 x 600 text layer holds its two images (the truth of what it shows), but until something is drawn
// on it they take no memory, also through clears; what is drawn is cleared as before.
TEST_F(ZeroedRendererTest, AnEmptyTextLayerTakesNoMemoryUntilDrawnOn) {
    if (CHECKED_HEAP) GTEST_SKIP() << "the checked heap writes its blocks";
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    long before = ResidentAnonKiB();
    ASSERT_GE(before, 0);
    auto* layer = new TextLayer(800, 600);
    layer->Clear();
    layer->Clear();
    EXPECT_LT(ResidentAnonKiB() - before, 1024);  // the two images are 3750 KiB
    const size_t size = DDS_HEADER_SIZE + static_cast<size_t>(800) * 600 * 4;
    EXPECT_EQ(std::memcmp(layer->m_textImage.get(), "DDS ", 4), 0);
    EXPECT_TRUE(AllZero(layer->m_textImage.get() + DDS_HEADER_SIZE, size - DDS_HEADER_SIZE));
    layer->Fill(0xFF00FF00u);
    EXPECT_FALSE(AllZero(layer->m_textImage.get() + DDS_HEADER_SIZE, size - DDS_HEADER_SIZE));
    layer->Clear();
    EXPECT_TRUE(AllZero(layer->m_textImage.get() + DDS_HEADER_SIZE, size - DDS_HEADER_SIZE));
    EXPECT_TRUE(AllZero(layer->m_shadowImage.get() + DDS_HEADER_SIZE, size - DDS_HEADER_SIZE));
    delete layer;
}
