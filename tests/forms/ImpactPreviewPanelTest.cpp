// The converter window's preview panel on a real database: it follows the
// entry after a pause, shows renames and what stops a conversion, and keeps a
// failing read inside the panel.
#include "../conversion/ConversionFixture.h"

#include "ConverterControls.h"

#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"
#include "forms/FormKonverter.h"
#include "forms/ImpactPreviewPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

class PreviewPanelTest : public ConversionTest
{
protected:
    void SetUp() override
    {
        ConversionTest::SetUp();
        window = std::make_unique<TFOKonverter>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->ListsLoading(); }));
    }
    void TearDown() override
    {
        if (window)
            window->Module()->close();
        window.reset();
        ConversionTest::TearDown();
    }

    void type(TQXLookupEdit *edit, const QString &text)
    {
        edit->EditControl()->setFocus();
        edit->EditControl()->selectAll();
        QTest::keyClicks(edit->EditControl(), text);
    }
    // The panel's text once its pause has run out.
    QString shown()
    {
        ImpactPreviewPanel *panel = ui().PreviewPanel;
        EXPECT_TRUE(QTest::qWaitFor([panel] { return !panel->Delay->isActive(); }, 2000));
        return panel->Text->text();
    }

    ConverterControls ui() { return ConverterControls(window.get()); }

    std::unique_ptr<TFOKonverter> window;
};

TEST_F(PreviewPanelTest, FollowsTheEntryAfterAPause)
{
    // The first source (S07) against the first target (S07).
    EXPECT_TRUE(shown().contains("Zielobjekt muss sich von Quellobjekt unterscheiden!"))
        << shown().toStdString();

    // Typing only restarts the pause; the panel reads once the typing stops.
    const QString before = ui().PreviewPanel->Text->text();
    type(ui().EDZielObjekt, "T01");
    EXPECT_TRUE(ui().PreviewPanel->Delay->isActive());
    EXPECT_EQ(ui().PreviewPanel->Text->text(), before);
    ui().EDLfdNr->setText("3");
    const QString text = shown();
    EXPECT_TRUE(text.contains("S07 → T01")) << text.toStdString();
    EXPECT_TRUE(text.contains("kann durchgeführt werden")) << text.toStdString();
    EXPECT_TRUE(text.contains("Rauchfang 2, Feuerstätte 2")) << text.toStdString();
    EXPECT_TRUE(text.contains("Umbenannt: Rauchfang A → 3-A, Feuerstätte F1 → 3-F1")) << text.toStdString();
    EXPECT_TRUE(text.contains("Nicht umgehängt (hier ohne Zeilen): PARTEI")) << text.toStdString();

    // A door the target has.
    ui().EDTuer->setText("1");
    EXPECT_TRUE(shown().contains("Das Zielobjekt hat die Türnummer 1 schon")) << shown().toStdString();
    EXPECT_TRUE(shown().contains("würde scheitern")) << shown().toStdString();
    ui().EDLfdNr->setText("x");
    EXPECT_TRUE(shown().contains("'x' ist kein gültiger Integerwert")) << shown().toStdString();
    EXPECT_TRUE(messages.messages().isEmpty());
}

TEST_F(PreviewPanelTest, AConversionAndItsDiscardRefreshThePanel)
{
    type(ui().EDZielObjekt, "T01");
    ui().EDTuer->setText("5");
    ui().EDLfdNr->setText("3");
    ASSERT_TRUE(shown().contains("Rauchfang A → 3-A")) << shown().toStdString();
    ui().BtnOk->click();
    ASSERT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
    // The source list stands on T01 now; X11 into T01 renames again.
    type(ui().EDVonObj, "X11");
    ui().EDLfdNr->setText("11");
    EXPECT_TRUE(shown().contains("Rauchfang A → 11-A")) << shown().toStdString();
    type(ui().EDVonObj, "S07");
    EXPECT_TRUE(shown().contains("Quellobjekt nicht gefunden!")) << shown().toStdString();
    ui().TBCancel->click();
    type(ui().EDVonObj, "S07");
    ui().EDLfdNr->setText("3");
    EXPECT_TRUE(shown().contains("Rauchfang A → 3-A")) << shown().toStdString();
}

TEST_F(PreviewPanelTest, AFailingReadStaysInThePanel)
{
    window->Module()->Transaction->Rollback();
    connection->DB->Close();
    ui().PreviewPanel->setInput("S07", "T01", "5", "3");
    EXPECT_TRUE(shown().contains("Vorschau nicht möglich")) << shown().toStdString();
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('|').toStdString();
}

} // namespace
