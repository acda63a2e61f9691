#pragma once

#include "forms/FormVater.h"

class ConversionJournal;
class TDMObjektAlsTolvane;
class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;

// The conversion journal as a list, newest entry first. Entries that could
// not be written to the file yet stand on top, marked, and can be copied.
// A long journal (list runs add thousands of entries) is shown from its
// newest ShownEntries entries; the file keeps them all.
//
// With the converter window's conversion module, a conversion can be taken
// back: the panel under the list shows, for the selected entry, what
// "Zurücknehmen" would do or why it cannot (checked read-only, like the
// preview), and "Zurücknehmen" makes it pending work of the converter window
// (saved with F2, undone with "Rückgängig"). Entries taken back are grey.
class TFOJournal : public TFOVater
{
    Q_OBJECT
public:
    TFOJournal(const ConversionJournal &journal, QWidget *parent = nullptr,
               TDMObjektAlsTolvane *module = nullptr);

    static constexpr int ShownEntries = 2000;

    // Reads the file again and fills the list.
    void LoadEntries();
    // The unwritten entries' lines to the clipboard.
    void CopyUnwritten();
    // Checks the selected entry and shows what taking it back would do.
    void CheckSelected();
    // Takes the selected entry back as pending work; false when refused.
    bool RevertSelected();
    // Whether a conversion was taken back in this window.
    bool RevertedAny() const { return m_revertedAny; }

    QLabel *LblFile;
    QLabel *LblUnwritten;
    QTableWidget *GridJournal;
    QFrame *PanelRevert;
    QLabel *LblRevert;
    QPushButton *BtnRevert;
    QPushButton *BtnCopy;
    QPushButton *BtnClose;

private:
    // The party and database of the selected row; 0 for none or a revert.
    int selectedParty(QString &database) const;

    const ConversionJournal &m_journal;
    TDMObjektAlsTolvane *m_module;
    bool m_revertedAny = false;
};
