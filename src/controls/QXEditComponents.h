#pragma once

#include "controls/QXCustomBox.h"

// The edit as the windows place it: the suite's flat look.
class TQXEdit : public TQXCustomEdit
{
    Q_OBJECT
public:
    explicit TQXEdit(QWidget *parent = nullptr);

    TNotifyEvent OnChange;

    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int width);

    QSize sizeHint() const override;

protected:
    // Runs after every change of the text; raises OnChange.
    virtual void Change();

private:
    TColor m_color = clWindow;
    int m_borderWidth = 2;
};

enum TDisplayMode { dmCurrency, dmNumber, dmThousand, dmPercent, dmUserDefined };

// A numeric edit with a fixed number of decimals. While it is typed in, the
// text shows the plain number (comma, sign); on leaving it shows the display
// form of DisplayMode.
class TQXFloatEdit : public TQXEdit
{
    Q_OBJECT
public:
    explicit TQXFloatEdit(QWidget *parent = nullptr);

    TDisplayMode DisplayMode = dmNumber;
    bool EnterAsTab = true;
    bool ShowSign = false;
    QString AttachString;
    TKeyExitEvent OnOK;

    int Scale() const { return m_scale; }
    // 0 to 8; another value is refused with a message.
    void SetScale(int scale);

    double Value() const { return m_value; }
    bool IsNull() const { return m_isNull; }
    virtual void SetValue(double x);
    int GetScaledInteger() const;
    void SetIntegerValue(int n);

    QString FormatValue(double x);
    void UpdateText();

protected:
    void DoExit() override;
    void KeyPress(QChar &key) override;
    void Change() override;

private:
    QString plainNumber(const QString &text) const;

    int m_scale = 2;
    double m_value = 0;
    bool m_isNull = false;
    QString m_lastText; // the text after the last change step
    bool m_formatting = false;
};
