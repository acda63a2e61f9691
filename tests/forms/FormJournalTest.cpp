// The journal window: newest entry first, entries not yet written on top,
// and of a long journal only the newest part.
#include "forms/FormJournal.h"

#include "conversion/ConversionJournal.h"

#include <QClipboard>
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
