#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The help window: what the tool does, in six short paragraphs, and the
// program's version. Created hidden at start-up, shown modally on demand.
class TFOHilfeKonverter : public QDialog
{
    Q_OBJECT
public:
    explicit TFOHilfeKonverter(QWidget *parent = nullptr);
    ~TFOHilfeKonverter() override;

    QPushButton *BitBtn1;
    QLabel *LblVersion;

    void FormShow();

protected:
    void showEvent(QShowEvent *e) override;
};

// The help window; empty while none exists.
extern TFOHilfeKonverter *FOHilfeKonverter;
