/*
 * Looks up a window's child widgets and actions by object name once, while the object is being
 * built, and keeps plain pointers to them. Each field's initializer goes through find(), which
 * ends the program when a name or type does not match, so a finished object holds no null field.
 * The window's controls must outlive the use of these pointers, as nothing here notices when one
 * is deleted.
 */
#pragma once

#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"
#include "forms/ImpactPreviewPanel.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>

// The converter window's controls and commands, found by their names as its
// form file gives them (the window keeps them to itself).
class ConverterControls
{
private:
    // First, so that it is set before the members below are looked for.
    QWidget *m_window;

public:
    explicit ConverterControls(QWidget *window)
        : m_window(window)
    {
    }

    TQXLookupEdit *EDVonObj = find<TQXLookupEdit>("EDVonObj");
    TQXLookupEdit *EDName = find<TQXLookupEdit>("EDName");
    TQXLookupEdit *EDZielObjekt = find<TQXLookupEdit>("EDZielObjekt");
    TQXLookupEdit *EDName2 = find<TQXLookupEdit>("EDName2");
    TQXEdit *EDHausNr = find<TQXEdit>("EDHausNr");
    TQXEdit *EDStiege = find<TQXEdit>("EDStiege");
    TQXEdit *EDGeschoss = find<TQXEdit>("EDGeschoss");
    TQXEdit *EDTuer = find<TQXEdit>("EDTuer");
    TQXEdit *EDLfdNr = find<TQXEdit>("EDLfdNr");
    QPushButton *BtnOk = find<QPushButton>("BtnOk");
    QToolButton *TBSave = find<QToolButton>("TBSave");
    QToolButton *TBCancel = find<QToolButton>("TBCancel");
    QToolButton *TBUndo = find<QToolButton>("TBUndo");
    QToolButton *TBList = find<QToolButton>("TBList");
    QToolButton *TBCandidates = find<QToolButton>("TBCandidates");
    QToolButton *SPHelp = find<QToolButton>("SPHelp");
    QToolButton *TBClose = find<QToolButton>("TBClose");
    QWidget *Panel1 = find<QWidget>("Panel1");
    QWidget *Panel3 = find<QWidget>("Panel3");
    QSplitter *Splitter1 = find<QSplitter>("Splitter1");
    QSplitter *Splitter2 = find<QSplitter>("Splitter2");
    QTableView *DBGrid1 = find<QTableView>("DBGrid1");
    QTableView *DBGrid3 = find<QTableView>("DBGrid3");
    QLabel *LoadingText = find<QLabel>("LoadingText");
    // The only field whose name differs from the object name it is looked up by.
    ImpactPreviewPanel *PreviewPanel = find<ImpactPreviewPanel>("PanelVorschau");
    QAction *ActSave = find<QAction>("ActSave");
    QAction *ActDiscard = find<QAction>("ActDiscard");
    QAction *ActUndo = find<QAction>("ActUndo");
    QAction *ActHelp = find<QAction>("ActHelp");

private:
    template<class T>
    T *find(const char *name) const
    {
        // findChild searches the whole tree below the window and matches the class as well as the
        // name, so a control of another class counts as missing. A null window ends the same way.
        T *found = m_window ? m_window->findChild<T *>(QLatin1String(name)) : nullptr;
        // qFatal ends the program, so the return below never hands out null.
        if (!found)
            qFatal("The converter window has no %s", name);
        return found;
    }
};
