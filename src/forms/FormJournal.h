#pragma once

#include "forms/FormVater.h"

class ConversionJournal;
class QLabel;
class QPushButton;
class QTableWidget;

// The conversion journal as a list, newest entry first. Entries that could
// not be written to the file yet stand on top, marked, and can be copied.
// A long journal (list runs add thousands of entries) is shown from its
// newest ShownEntries entries; the file keeps them all.
class TFOJournal : public TFOVater
{
    Q_OBJECT
public:
    TFOJournal(const ConversionJournal &journal, QWidget *parent = nullptr);

    static constexpr int ShownEntries = 2000;

    // Reads the file again and fills the list.
    void LoadEntries();
    // The unwritten entries' lines to the clipboard.
    void CopyUnwritten();

    QLabel *LblFile;
    QLabel *LblUnwritten;
    QTableWidget *GridJournal;
    QPushButton *BtnCopy;
    QPushButton *BtnClose;

private:
    const ConversionJournal &m_journal;
};
