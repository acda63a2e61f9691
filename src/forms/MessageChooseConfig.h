#pragma once

#include <QDialog>

class QListWidget;
class QListWidgetItem;
class QPushButton;

// The choice of configuration when several are registered: a list of their
// names and OK (a double click chooses too). It cannot be cancelled.
class TMEChooseConfig : public QDialog
{
    Q_OBJECT
public:
    explicit TMEChooseConfig(QWidget *parent = nullptr);

    QListWidget *LBConfig;
    QPushButton *BtnOK;

    void reject() override; // Escape and the close command do nothing

private:
    void LBConfigDblClick(QListWidgetItem *item);
};

// Installs the dialog as the start-up's way to choose a configuration.
void installChooseConfigDialog();
