// The journal window: newest entry first, entries not yet written on top,
// and of a long journal only the newest part.
#include "../conversion/ConversionFixture.h"

#include "forms/FormJournal.h"

#include "conversion/ConversionJournal.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TConversionRecord entry(int n)
{
    TConversionRecord record;
    record.Time = QDateTime(QDate(2026, 12, 1), QTime(8, 0));
    record.Quelle = QStringLiteral("Q%1").arg(n);
    record.Ziel = QStringLiteral("Z");
    record.PartyID = n;
    return record;
}

} // namespace

TEST(FormJournalTest, ShowsTheNewestEntriesOfALongJournalAndThoseNotWrittenOnTop)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Umwandlungsjournal.csv"));
    const int count = TFOJournal::ShownEntries + 500;
    QList<TConversionRecord> records;
    for (int n = 1; n <= count; ++n)
        records << entry(n);
    ConversionJournal written(path);
    ASSERT_TRUE(written.append(records));

    // One entry that could not be written (the folder does not exist).
    ConversionJournal journal(folder.filePath(QStringLiteral("fehlt/Umwandlungsjournal.csv")));
    ASSERT_FALSE(journal.append({entry(0)}));
    TFOJournal window(journal);
    EXPECT_EQ(window.GridJournal->rowCount(), 1);
    EXPECT_EQ(window.GridJournal->item(0, 3)->text(), "Q0");
    // Its line can be copied for the operator to keep.
    ASSERT_FALSE(window.BtnCopy->isHidden());
    window.BtnCopy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ConversionJournal::lines({entry(0)}));

    TFOJournal full(written);
    const QTableWidget &grid = *full.GridJournal;
    ASSERT_EQ(grid.rowCount(), TFOJournal::ShownEntries);
    EXPECT_EQ(grid.item(0, 3)->text(), QStringLiteral("Q%1").arg(count));
    EXPECT_EQ(grid.item(grid.rowCount() - 1, 3)->text(), "Q501");
    EXPECT_EQ(full.LblFile->text(), QStringLiteral("Datei: %1 (die neuesten %2 von %3 Einträgen)")
                                        .arg(path)
                                        .arg(TFOJournal::ShownEntries)
                                        .arg(count));
}

namespace {

class JournalRevertTest : public ConversionTest
{
protected:
    QTemporaryDir folder;
};

// The selected entry is checked as it is selected; "Zurücknehmen" makes the
// revert pending work and marks the entry; an entry that cannot be taken
// back says why, with the button off.
TEST_F(JournalRevertTest, TheSelectedEntryIsCheckedAndTakenBackAsPendingWork)
{
    ConversionJournal journal(folder.filePath(QStringLiteral("Umwandlungsjournal.csv")));
    ASSERT_TRUE(convert("S07", "T01"));
    ASSERT_TRUE(module->SaveConversions(journal));
    ASSERT_TRUE(convert("X11", "T01", "7", 11));
    ASSERT_TRUE(module->SaveConversions(journal));
    // X11's chimney renamed once more since: its conversion cannot be taken back.
    database->sql().execute(QStringList{"UPDATE Rauchfang SET BEZEICHNUNG='Z' WHERE ID=4"});

    TFOJournal window(journal, nullptr, module.get());
    ASSERT_FALSE(window.BtnRevert->isHidden());
    ASSERT_EQ(window.GridJournal->rowCount(), 2);
    window.GridJournal->setCurrentCell(0, 0); // X11, the newest
    EXPECT_TRUE(window.LblRevert->text().contains("Seit der Umwandlung geändert: RAUCHFANG 1 Zeile."))
        << window.LblRevert->text().toStdString();
    EXPECT_FALSE(window.BtnRevert->isEnabled());

    window.GridJournal->setCurrentCell(1, 0); // S07
    const QString check = window.LblRevert->text();
    EXPECT_TRUE(check.contains("Objekt S07 wird wieder angelegt.")) << check.toStdString();
    EXPECT_TRUE(check.contains("Umbenennung zurück: Rauchfang 3-A → A")) << check.toStdString();
    EXPECT_TRUE(check.contains("Die Partei 1001 wird gelöscht.")) << check.toStdString();
    ASSERT_TRUE(window.BtnRevert->isEnabled());
    window.BtnRevert->click();
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(window.RevertedAny());
    EXPECT_TRUE(module->HasPendingUpdates());
    ASSERT_EQ(module->PendingConversions().size(), 1);
    EXPECT_TRUE(module->PendingConversions()[0].Revert);
    EXPECT_EQ(window.GridJournal->item(1, 22)->text(), "Umwandlung (wird zurückgenommen, nicht gespeichert)");
    EXPECT_FALSE(window.BtnRevert->isEnabled());

    // Saved: the journal says so, and a new window marks the entry.
    ASSERT_TRUE(module->SaveConversions(journal));
    TFOJournal after(journal, nullptr, module.get());
    ASSERT_EQ(after.GridJournal->rowCount(), 3);
    EXPECT_EQ(after.GridJournal->item(0, 22)->text(), "Zurücknahme");
    EXPECT_EQ(after.GridJournal->item(2, 22)->text(), "Umwandlung (zurückgenommen)");
    after.GridJournal->setCurrentCell(2, 0);
    EXPECT_TRUE(after.LblRevert->text().contains("wurde schon zurückgenommen."))
        << after.LblRevert->text().toStdString();
    EXPECT_FALSE(after.BtnRevert->isEnabled());

    // Details that cannot be read: the window opens, the entry says why.
    QString error;
    const std::optional<TJournalEntry> x11 = journal.find(1002, database->path(), error);
    ASSERT_TRUE(x11) << error.toStdString();
    QFile details(journal.detailsFolder() + u'/' + x11->DetailsFile);
    ASSERT_TRUE(details.open(QIODevice::WriteOnly | QIODevice::Truncate));
    details.write("Tolvane-Umwandlungsdetails 1\n1002;0;{}\n");
    details.close();
    TFOJournal cut(journal, nullptr, module.get());
    ASSERT_EQ(cut.GridJournal->rowCount(), 3);
    cut.GridJournal->setCurrentCell(1, 0);
    EXPECT_TRUE(cut.LblRevert->text().contains("beschädigt, von Hand geändert"))
        << cut.LblRevert->text().toStdString();
    EXPECT_FALSE(cut.BtnRevert->isEnabled());

    // Without the module (no converter window) there is no revert.
    TFOJournal readOnly(journal);
    EXPECT_TRUE(readOnly.BtnRevert->isHidden());
}

} // namespace
