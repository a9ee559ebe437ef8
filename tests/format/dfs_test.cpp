/*
 * Checks the DFS archive reader and the block list walker on data built with the writers kit. An
 * archive is opened over the caller's bytes, its entries are looked up by index, and closing
 * clears the entry table. The refused inputs are a wrong magic, a huge count, a far offset and
 * files cut short.
 */
#include "format/dfs.h"

#include <gtest/gtest.h>

#include "writers/console_formats.h"

namespace {

TEST(Dfs, OpensEntriesAsSlicesOfTheArchive) {
    tw::bytes a = {1, 2, 3}, b = {}, c = {9, 8, 7, 6, 5};
    tw::bytes file = tw::dfs({a, b, c});
    tarn_dfs d;
    ASSERT_EQ(dfs_open(&d, file.data(), file.size()), 1);
    ASSERT_EQ(d.count, 3u);
    uint32_t size = 0;
    const uint8_t *p = dfs_entry_data(&d, 2, &size);
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(tw::bytes(p, p + size), c);
    // An empty entry still gives a pointer, with size 0; null is the answer for an index equal to
    // the count.
    EXPECT_NE(dfs_entry_data(&d, 1, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(dfs_entry_data(&d, 3, &size), nullptr);
    dfs_close(&d);
    EXPECT_EQ(d.entries, nullptr);
}

TEST(Dfs, LastEntryMustEndWithinTheFile) {
    tw::bytes file = tw::dfs({{1, 2}, {3, 4, 5}});
    tarn_dfs d;
    ASSERT_EQ(dfs_open(&d, file.data(), file.size()), 1);
    dfs_close(&d);
    // One byte less cuts the last entry short, and the failed open leaves no table behind.
    EXPECT_EQ(dfs_open(&d, file.data(), file.size() - 1), 0);
    EXPECT_EQ(d.entries, nullptr);
}

TEST(Dfs, RefusesBadHeaders) {
    tw::bytes good = tw::dfs({{1}});
    tw::bytes magic = good, count = good, offset = good;
    tw::flip(magic, 3, 1);
    tw::set32le(count, 4, 0x20000000);  // a table far larger than the file
    tw::set32le(offset, 8, 0xFFFFFFF0);
    struct {
        const char *what;
        tw::bytes data;
    } cases[] = {{"magic", magic}, {"count", count}, {"offset", offset}, {"short", {'D', 'F', 'S', '_'}}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_dfs d;
        EXPECT_EQ(dfs_open(&d, c.data.data(), c.data.size()), 0);
    }
}

TEST(BlockList, StopsAtAShortOrOverlongLength) {
    tw::bytes b;
    tw::put32le(b, 8);
    tw::put_text(b, "abcdefgh");
    tw::put32le(b, 6);  // rounded down to 4 bytes of data
    tw::put_text(b, "wxyz");
    tw::put32le(b, 100);  // does not fit
    tw::put_text(b, "tail");
    const uint8_t *ptrs[8];
    // The lengths sit at 0, 12 and 20: 6 rounds down to 4, so the second block's data runs from 16
    // to 20 and the walk meets the 100 there.
    ASSERT_EQ(block_list_ptrs(b.data(), b.size(), ptrs, 8), 2);
    EXPECT_EQ(ptrs[0], b.data() + 4);
    EXPECT_EQ(ptrs[1], b.data() + 16);
    EXPECT_EQ(block_list_ptrs(b.data(), b.size(), ptrs, 1), 1);
    tw::bytes small;
    tw::put32le(small, 3);
    EXPECT_EQ(block_list_ptrs(small.data(), small.size(), ptrs, 8), 0);
}

}  // namespace
