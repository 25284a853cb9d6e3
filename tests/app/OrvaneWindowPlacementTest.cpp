// Windows open inside the screen's available area.
#include <gtest/gtest.h>

#include <QScreen>
#include <QWidget>

#include "DelegateFixture.h"
#include "PreferencesFixture.h"
#include "UserInput.h"
#include "app/delegate/OrvaneBrowserAccess.h"
#include "app/desktop/OrvaneStatusWindow.h"
#include "app/desktop/OrvaneWindowPlacement.h"
#include "browser/controller/OrvaneBrowserController.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"

namespace {

// Writes a rectangle as position and size, such as "0,40 1600x960", for failure messages.
std::string describe(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .toStdString();
}

// Uses the frame geometry, so the title bar and borders must fit as well as the contents.
bool insideItsScreen(const QWidget& window)
{
    return window.screen()->availableGeometry().contains(window.frameGeometry());
}

TEST(WindowPlacement, aFrameIsMovedAndShrunkIntoTheAvailableArea)
{
    // A 1600x1000 screen with a 40-pixel panel at the top.
    const QRect available(0, 40, 1600, 960);
    struct Case
    {
        const char* name;
        QRect frame;
        QRect fitted;
    };
    // The area covers x from 0 to 1600 and y from 40 to 1000. A frame at y 700 with height 500
    // would end at 1200, 200 too low, so it moves up to 500. One at x 1200 with width 760 would
    // end at 1960 and moves left by 360 to 840. Size is cut only where it exceeds the area: height
    // 1200 becomes 960 and the top goes to 40, while x and width stay.
    const Case cases[] = {
        {"inside", {100, 100, 760, 500}, {100, 100, 760, 500}},
        {"below the bottom edge", {100, 700, 760, 500}, {100, 500, 760, 500}},
        {"under the panel", {100, 0, 760, 500}, {100, 40, 760, 500}},
        {"off the right and left", {1200, 100, 760, 500}, {840, 100, 760, 500}},
        {"left of the screen", {-50, 100, 760, 500}, {0, 100, 760, 500}},
        {"taller than the area", {100, 100, 760, 1200}, {100, 40, 760, 960}},
        {"larger every way", {-10, -10, 2000, 1100}, {0, 40, 1600, 960}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrvaneWindowPlacement::fitted(c.frame, available), c.fitted);
    }
}

class PreferencesPlacementTest : public PreferencesFixture
{
};

TEST_F(PreferencesPlacementTest, thePreferencesOpenInsideTheScreen)
{
    storeAccounts({demoLogin()});
    startDelegate();
    const QRect available = preferences().screen()->availableGeometry();
    // Left where its bottom is past the screen's edge.
    preferences().hide();
    // The top lies about 100 pixels above the lower edge, so a taller window hangs over it unless
    // opening moves it.
    preferences().move(available.left() + 10, available.bottom() - 100);
    ASSERT_TRUE(chooseFromButtonMenu(m_delegate->statusWindow()->menuButton(),
                                     QStringLiteral("Preferences…")));
    ASSERT_TRUE(waitUntil([&] { return preferences().isVisible(); }));
    // Polled, because the window system may still be placing the frame after the window counts as
    // visible.
    EXPECT_TRUE(waitUntil([&] { return insideItsScreen(preferences()); }))
        << describe(preferences().frameGeometry()) << " in " << describe(available);
    EXPECT_TRUE(insideItsScreen(*m_delegate->statusWindow()));
}

class BrowserPlacementTest : public DelegateFixture
{
};

TEST_F(BrowserPlacementTest, theBrowserOpensInsideTheScreen)
{
    // Set before the delegate starts, since the test needs a browser controller with a widget that
    // can be shown.
    m_realBrowser = true;
    storeAccounts({{"one", true}});
    const auto delegate = startDelegate();
    QWidget* browser = delegate->orvaneBrowserController()->controller();
    ASSERT_NE(browser, nullptr);
    browser->hide();
    // Larger than the screen, as a layout can ask for.
    const QRect available = browser->screen()->availableGeometry();
    // Too large by 200 pixels each way, so moving it cannot be enough; it has to be shrunk too.
    browser->resize(available.width() + 200, available.height() + 200);
    ASSERT_TRUE(
        chooseFromButtonMenu(delegate->statusWindow()->menuButton(), QStringLiteral("Browser")));
    ASSERT_TRUE(waitUntil([&] { return browser->isVisible(); }));
    // The frame is read again on each poll, so a resize that arrives late still counts.
    EXPECT_TRUE(waitUntil([&] { return insideItsScreen(*browser); }))
        << describe(browser->frameGeometry()) << " in " << describe(available);
}

} // namespace
