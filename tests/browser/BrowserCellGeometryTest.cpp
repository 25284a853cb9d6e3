/*
 * Pins the layout arithmetic of the two list cells through static functions that need no widget.
 * Parameterised cases give a frame and the rectangles expected for it; plain tests cover group
 * titles and cell sizes. The two cells place a 16 point icon by different roundings: a row of 20
 * puts it 1 down in ImageAndTextCell and 2 down in FileSystemBrowserCell, a row of 13 puts it at
 * -2 and -1.
 */
#include <gtest/gtest.h>

#include "browser/views/FileSystemBrowserCell.h"
#include "browser/views/ImageAndTextCell.h"
#include "support/QtPrinters.h"

// Googletest finds this by argument-dependent lookup, so it has to stand in the global namespace
// with QRect and not in the unnamed one below.
inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace {

struct ImageAndTextCase
{
    const char* name;
    QRect frame;
    std::optional<QSize> image;
    QRect imageRect; // when image
    // Its width loses 3 plus the icon's width but not the gap of 2: 200 - 19 = 181 in EvenRow, 100
    // - 3 = 97 in NoIcon.
    QRect titleRect;
};

class ImageAndTextCellGeometry : public testing::TestWithParam<ImageAndTextCase>
{
};

TEST_P(ImageAndTextCellGeometry, IconAndTitleRectangles)
{
    const ImageAndTextCase& c = GetParam();
    // Without an icon there is no image rectangle to compare; the case's empty one is a filler.
    if (c.image) {
        EXPECT_EQ(ImageAndTextCell::imageRectForBounds(c.frame, *c.image), c.imageRect);
    }
    EXPECT_EQ(ImageAndTextCell::titleRectForBounds(c.frame, c.image), c.titleRect);
}

// The icon goes 3 in and is centred with the half rounded up, one point higher; the title
// follows 2 after the icon, 2 down and 4 less tall.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImageAndTextCellGeometry,
    testing::Values(
        ImageAndTextCase{"EvenRow", QRect(0, 0, 200, 20), QSize(16, 16), QRect(3, 1, 16, 16),
                         QRect(21, 2, 181, 16)},
        ImageAndTextCase{"OddRowRoundsUp", QRect(10, 40, 120, 21), QSize(16, 16),
                         QRect(13, 42, 16, 16), QRect(31, 42, 101, 17)},
        ImageAndTextCase{"RowLowerThanIcon", QRect(0, 0, 100, 13), QSize(16, 16),
                         QRect(3, -2, 16, 16), QRect(21, 2, 81, 9)},
        ImageAndTextCase{"NoIcon", QRect(5, 5, 100, 20), std::nullopt, QRect(),
                         QRect(10, 7, 97, 16)}),
    [](const auto& info) { return std::string(info.param.name); });

// In a row of 24 a title of 15 gives d = 4 and leaves 24 - 8 = 16, so the odd point stays with the
// title.
TEST(ImageAndTextCell, GroupTitleIsCentredOverTheFullWidth)
{
    // d = floor((h - title height) / 2), taken off top and bottom.
    EXPECT_EQ(ImageAndTextCell::groupTitleRectForBounds(QRect(0, 0, 150, 24), 15),
              QRect(0, 4, 150, 16));
    EXPECT_EQ(ImageAndTextCell::groupTitleRectForBounds(QRect(0, 10, 150, 20), 20),
              QRect(0, 10, 150, 20));
}

TEST(ImageAndTextCell, GroupCellIsATitleWithoutAnIcon)
{
    EXPECT_TRUE(ImageAndTextCell::isGroupCell(false, QStringLiteral("CONTAINERS")));
    EXPECT_FALSE(ImageAndTextCell::isGroupCell(true, QStringLiteral("orvane")));
    EXPECT_FALSE(ImageAndTextCell::isGroupCell(false, QString()));
}

TEST(ImageAndTextCell, CellSizeMakesRoomForTheIcon)
{
    // 80 + 3 + 16 = 99 and, without an icon, 80 + 3 = 83: the same amounts that titleRectForBounds
    // takes off the width.
    EXPECT_EQ(ImageAndTextCell::cellSize(QSize(80, 18), QSize(16, 16)), QSize(99, 18));
    EXPECT_EQ(ImageAndTextCell::cellSize(QSize(80, 18), std::nullopt), QSize(83, 18));
}

struct BrowserCellCase
{
    const char* name;
    QRect frame;
    QRect imageRect;
    QRect titleRect;
    // The title's rectangle with one point taken off the top: y + 1, height - 1.
    QRect textRect;
};

class FileSystemBrowserCellGeometry : public testing::TestWithParam<BrowserCellCase>
{
};

TEST_P(FileSystemBrowserCellGeometry, IconColumnAndTitle)
{
    const BrowserCellCase& c = GetParam();
    EXPECT_EQ(FileSystemBrowserCell::imageRectForBounds(c.frame), c.imageRect);
    EXPECT_EQ(FileSystemBrowserCell::titleRectForBounds(c.frame), c.titleRect);
    EXPECT_EQ(FileSystemBrowserCell::textRectForBounds(c.frame), c.textRect);
}

// The icon stays 16 x 16 at x + 4 whatever the row; the offset is the integer part of the
// half, also when the row is lower than the icon.
INSTANTIATE_TEST_SUITE_P(
    Rows, FileSystemBrowserCellGeometry,
    testing::Values(BrowserCellCase{"Standard", QRect(0, 0, 180, 20), QRect(4, 2, 16, 16),
                                    QRect(22, 0, 158, 20), QRect(22, 1, 158, 19)},
                    BrowserCellCase{"OddAndOffset", QRect(7, 100, 60, 25), QRect(11, 104, 16, 16),
                                    QRect(29, 100, 38, 25), QRect(29, 101, 38, 24)},
                    BrowserCellCase{"LowerThanIcon", QRect(0, 0, 60, 13), QRect(4, -1, 16, 16),
                                    QRect(22, 0, 38, 13), QRect(22, 1, 38, 12)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileSystemBrowserCell, RowIsTwentyHighWhateverTheText)
{
    // The 22 added to the width is the icon's 4 + 16 plus a gap of 2, so an empty text still gets
    // the icon's room.
    EXPECT_EQ(FileSystemBrowserCell::cellSizeForBounds(QSize(50, 40)), QSize(72, 20));
    EXPECT_EQ(FileSystemBrowserCell::cellSizeForBounds(QSize(0, 5)), QSize(22, 20));
}

} // namespace
