// The converter window on a login that may not read the objects: the window
// says so once, stops loading and leaves the entry disabled.
#include "../conversion/ConversionFixture.h"

#include "ConverterControls.h"

#include "forms/FormKonverter.h"

#include <QTest>

namespace {

class RefusedListsTest : public ConversionTest
{
protected:
    QStringList loginParams() const override { return {QStringLiteral("user_name=FREMDER")}; }
};

TEST_F(RefusedListsTest, TheWindowSaysSoAndStopsLoading)
{
    TFOKonverter window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.ListsLoading(); }, 5000));
    EXPECT_EQ(messages.texts(), QStringList{TFOKonverter::ListsRefusedMessage});
    EXPECT_FALSE(ConverterControls(&window).Panel1->isEnabled());
    // Left alone, the window asks nothing more.
    QTest::qWait(300);
    EXPECT_EQ(messages.texts().size(), 1);
    window.Module()->close();
}

} // namespace
