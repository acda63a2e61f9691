#pragma once

class ImpactPreviewPanel;
class QAction;
class QLabel;
class QPushButton;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
class QWidget;
class TDMObjektAlsTolvane;
class TQXDataSource;
class TQXEdit;
class TQXLookupEdit;

// The converter window's components as its form file holds them: names,
// texts, sizes, the layout, the tab order and the window's commands with
// their keys. The window (TFOKonverter) gives them their behaviour; tests
// and tools find them by their names.
struct TFOKonverterUi
{
    // Builds every component into `window`, over the lists of `module`.
    void setupUi(QWidget *window, TDMObjektAlsTolvane *module);

    // The window's commands; the tool buttons show them, and their keys
    // reach the window from every control in it.
    QAction *ActConvert;    // OK, Enter
    QAction *ActSave;       // F2
    QAction *ActDiscard;    // Verwerfen
    QAction *ActUndo;       // Rückgängig, Ctrl+Z
    QAction *ActJournal;    // Journal
    QAction *ActList;       // Liste
    QAction *ActCandidates; // Kandidaten
    QAction *ActHelp;       // Hilfe
    QAction *ActClose;      // Schließen
    QAction *ActTest;       // Extern (hidden)
    QAction *ActPrior;      // F3: the source list back
    QAction *ActNext;       // F4: the source list forward

    TQXDataSource *SRMaster;
    TQXDataSource *SRZiel;
    TQXDataSource *SRWohnung;

    QToolBar *ToolBar1;
    QToolButton *TBSave;
    QToolButton *TBCancel;
    QToolButton *TBUndo;
    QToolButton *TBJournal;
    QToolButton *TBList;
    QToolButton *TBCandidates;
    QToolButton *SPHelp;
    QToolButton *TBClose;
    QToolButton *SPTest;
    QWidget *Panel1;
    TQXLookupEdit *EDVonObj;
    TQXLookupEdit *EDName;
    TQXLookupEdit *EDZielObjekt;
    TQXLookupEdit *EDName2;
    TQXEdit *EDHausNr;
    TQXEdit *EDStiege;
    TQXEdit *EDGeschoss;
    TQXEdit *EDTuer;
    TQXEdit *EDLfdNr;
    QLabel *DBText10;
    QPushButton *BtnOk;
    ImpactPreviewPanel *PreviewPanel;
    QSplitter *Splitter1;
    QWidget *Panel3;
    QWidget *Panel4;
    QSplitter *Splitter2;
    QTableView *DBGrid1;
    QTableView *DBGrid2;
    QTableView *DBGrid3;
    // Shown while the lists are read.
    QLabel *LoadingText;
};
