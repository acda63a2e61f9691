#pragma once

#include <QDialog>

class QTableView;
class TQXFormStorage;

// The base of the program's windows: a layout storage under the window's
// name, pixel-true sizes whatever the screen's resolution, and pending input
// of a box control finished when the window loses activation.
class TFOVater : public QDialog
{
    Q_OBJECT
public:
    // `name` is the window's component name (FOKonverter, ...).
    explicit TFOVater(const QString &name, QWidget *parent = nullptr);

    TQXFormStorage *FormStorage;
    // Escape closes the window as Cancel (dialogs); off for ordinary windows.
    bool EscapeCloses = false;

    // Asks the message bus for the text block stored under the key (its first
    // 20 characters); true and the text when one was found.
    bool OnMemoTextInsert(const QString &key, QString &text);
    // Hands the key and the text to whoever stores text blocks.
    void OnMemoTextStore(const QString &key, const QString &text);
    void FormDeactivate();

protected:
    // Scales the window by 96 / dpi when the screen does not have 96 dots
    // per inch.
    void scaleForResolution(int dpi);
    void changeEvent(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    bool m_scaled = false;
};

// A window's read-only list of rows: whole rows selected, no row numbers,
// rows a line high, the last column taking the rest of the width.
void setupRowList(QTableView *grid);
