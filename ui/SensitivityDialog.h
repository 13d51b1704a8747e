#pragma once

#include "NumberText.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>

#include <optional>

// Settings → Sensitivity…: the tube's sensitivity as a data sheet or a counter kit prints it,
// in cps per µSv/h (the sensitivity field's own unit), CPM per µSv/h (as many kits give it)
// or cps per mR/h (as most data sheets give it, 1 mR/h being about 10 µSv/h), converted to
// the field's unit, with what the field will get shown as the figure is typed.
class SensitivityDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Unit { CountsPerSecondPerMicrosievertHour, CountsPerMinutePerMicrosievertHour, CountsPerSecondPerMilliroentgenHour };
    // What one of `unit` is in cps per µSv/h.
    static double inFieldUnit(Unit unit);

    // Starts from `fieldNow`, the field's text, in its own unit; texts are read and written
    // as the field reads and writes them, with `numbers`.
    SensitivityDialog(const QString &fieldNow, const NumberText &numbers, QWidget *parent = nullptr);

    QLineEdit *figureField() const { return m_figure; }
    QComboBox *unitBox() const { return m_unit; }
    // What the field will get, or why the figure cannot be used.
    QLabel *resultLabel() const { return m_result; }
    QDialogButtonBox *buttons() const { return m_buttons; }
    // The field's text for the figure as entered; absent while it is no number above 0.
    std::optional<QString> fieldText() const;

signals:
    // OK with a usable figure: the sensitivity field's new text.
    void sensitivityChosen(const QString &fieldText);

private:
    void showResult();

    NumberText m_numbers;
    QLineEdit *m_figure;
    QComboBox *m_unit;
    QLabel *m_result;
    QDialogButtonBox *m_buttons;
};
