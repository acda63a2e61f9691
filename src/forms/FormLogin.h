#pragma once

#include "connection/LoginPrompt.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class TQXComboBox;
class TQXEdit;

// The login window: the database's name, the user (from the database's user
// list or typed) and the password, shown as "*".
class TFOLogin : public QDialog
{
    Q_OBJECT
public:
    explicit TFOLogin(QWidget *parent = nullptr);

    QGroupBox *GroupBox1;
    QLabel *LblDatenbank;
    QLabel *LblUser;
    QLabel *LblPasswort;
    TQXComboBox *EDUser;
    TQXEdit *EDPW;
    QPushButton *BtnOk;
    QPushButton *BtnCancel;
};

// The prompt the start-up asks for user and password: shows TFOLogin modally.
LoginPrompt loginDialogPrompt();
