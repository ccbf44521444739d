#include "platform/ZeroedPages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{
// Pages of the block the system holds in memory for it.
size_t residentPages (const Platform::ZeroedPages& pages)
{
    const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
    const auto count = (pages.size() + page - 1) / page;
    std::vector<unsigned char> present (count);
    if (::mincore (pages.data(), count * page, present.data()) != 0)
        return (size_t) -1;
    size_t resident = 0;
    for (const auto p : present)
        resident += (p & 1u);
    return resident;
}
} // namespace

// A big silent block costs no memory until written; zero() gives written pages back and reads as
// silence again; touch() brings every page in and keeps what they hold.
TEST (ZeroedPages, PagesAreTakenOnlyWhenWrittenAndGivenBackWhenZeroed)
{
    const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
    constexpr size_t floats = 192004; // two channels of a 2 s ring at 48 kHz
    Platform::ZeroedPages pages;
    ASSERT_TRUE (pages.allocate (floats * sizeof (float)));
    const auto totalPages = (floats * sizeof (float) + page - 1) / page;

    auto* data = static_cast<float*> (pages.data());
    EXPECT_EQ (residentPages (pages), 0u);
    data[10] = 0.5f;
    data[floats - 1] = -0.25f;
    EXPECT_EQ (residentPages (pages), 2u);
    // (Reading maps the shared zero page, which also counts as resident: read only after counting.)
    float sum = 0.0f;
    for (size_t i = 0; i < floats; i += 997)
        sum += data[i];
    EXPECT_EQ (sum, 0.0f);

    pages.touch();
    EXPECT_EQ (residentPages (pages), totalPages);
    EXPECT_EQ (data[10], 0.5f);
    EXPECT_EQ (data[floats - 1], -0.25f);

    pages.zero();
    EXPECT_EQ (residentPages (pages), 0u);
    EXPECT_EQ (data[10], 0.0f);
    EXPECT_EQ (data[floats - 1], 0.0f);

    // Moving hands the mapping over; allocating again starts from zero.
    Platform::ZeroedPages moved (std::move (pages));
    EXPECT_EQ (pages.data(), nullptr);
    EXPECT_EQ (moved.data(), static_cast<void*> (data));
    ASSERT_TRUE (moved.allocate (page * 3));
    EXPECT_EQ (static_cast<const unsigned char*> (moved.data())[page * 3 - 1], 0);
    EXPECT_TRUE (moved.allocate (0));
    EXPECT_EQ (moved.data(), nullptr);
}

// A ring written for the first time asks for its pages a chunk at a time: bringIn makes the pages
// around the write present at once and keeps what they hold; zero() forgets that they were.
TEST (ZeroedPages, BringInMakesTheWrittenChunkPresentAndKeepsItsContents)
{
    const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
    Platform::ZeroedPages pages;
    ASSERT_TRUE (pages.allocate (page * 256));
    auto* data = static_cast<unsigned char*> (pages.data());
    data[page * 100 + 3] = 7;
    ASSERT_EQ (residentPages (pages), 1u);

    pages.bringIn (page * 100, 16);
    const auto chunk = residentPages (pages);
    EXPECT_GT (chunk, 1u); // the chunk around the write, more than the one page written
    EXPECT_LT (chunk, 256u); // but not the whole block
    EXPECT_EQ (data[page * 100 + 3], 7);

    // A range spanning chunks brings each in; a present range changes nothing.
    pages.bringIn (page * 10, page * 60);
    const auto wider = residentPages (pages);
    EXPECT_GE (wider, chunk + 60u);
    pages.bringIn (page * 100, 16);
    EXPECT_EQ (residentPages (pages), wider);
    EXPECT_EQ (data[page * 100 + 3], 7);

    // Out of range or empty: nothing.
    pages.bringIn (page * 300, 16);
    pages.bringIn (0, 0);
    EXPECT_EQ (residentPages (pages), wider);

    pages.zero();
    EXPECT_EQ (residentPages (pages), 0u);
    pages.bringIn (page * 100, 16);
    EXPECT_EQ (residentPages (pages), chunk);
    EXPECT_EQ (data[page * 100 + 3], 0);
}
