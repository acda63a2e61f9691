#pragma once

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;

// Asks for the user's federal state and stores its code in the user's key.
class TFOLand : public QDialog
{
    Q_OBJECT
public:
    explicit TFOLand(QWidget *parent = nullptr);

    QLabel *TarVelo;
    QGroupBox *RGLand;
    QButtonGroup *RGLandItems; // the ten states; the id of an item is its code
    QPushButton *BtnOK;

    void BtnOKClick();
};

// Installs the dialog as the start-up's way to ask for the federal state.
void installLandDialog();
