/*
 * Turns a typed figure and its unit into the text for the sensitivity field. fieldText() reads,
 * converts and writes the number, and returns nothing for an unusable one. showResult() runs it on
 * each change to fill the label and to enable OK, and OK runs it once more for the text it sends,
 * so all three follow the same rule.
 */
#include "SensitivityDialog.h"

#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

double SensitivityDialog::inFieldUnit(Unit unit)
{
    switch (unit) {
    case Unit::CountsPerMinutePerMicrosievertHour:
        // 120 CPM per µSv/h is 2 cps per µSv/h.
        return 1.0 / 60.0;
    case Unit::CountsPerSecondPerMilliroentgenHour:
        // 1 mR/h is taken as 10 µSv/h, so 180 cps per mR/h becomes 18.
        return 1.0 / 10.0;
    case Unit::CountsPerSecondPerMicrosievertHour:
        break;
    }
    return 1.0;
}

SensitivityDialog::SensitivityDialog(const QString &fieldNow, const NumberText &numbers, QWidget *parent)
    : QDialog(parent)
    , m_numbers(numbers)
    , m_figure(new QLineEdit(fieldNow, this))
    , m_unit(new QComboBox(this))
    , m_result(new QLabel(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("sensitivityDialog"));
    setWindowTitle(tr("Sensitivity"));
    m_figure->setObjectName(QStringLiteral("sensitivityFigure"));
    // Each entry carries its unit as data, which fieldText() reads back, so the order and wording
    // of the entries are free to change.
    m_unit->addItem(tr("cps/(μSv/h), as the field takes it"), int(Unit::CountsPerSecondPerMicrosievertHour));
    m_unit->addItem(tr("CPM per µSv/h, as many counter kits print it (÷ 60)"),
                    int(Unit::CountsPerMinutePerMicrosievertHour));
    m_unit->addItem(tr("cps per mR/h, as most data sheets print it (÷ 10)"),
                    int(Unit::CountsPerSecondPerMilliroentgenHour));
    auto *form = new QFormLayout;
    form->addRow(tr("Figure:"), m_figure);
    form->addRow(tr("Unit:"), m_unit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_result);
    layout->addWidget(m_buttons);
    connect(m_figure, &QLineEdit::textChanged, this, &SensitivityDialog::showResult);
    connect(m_unit, &QComboBox::currentIndexChanged, this, &SensitivityDialog::showResult);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        if (const std::optional<QString> text = fieldText()) {
            emit sensitivityChosen(*text);
            accept();
        }
    });
    // The signals report changes only, so the starting text needs this first call.
    showResult();
}

std::optional<QString> SensitivityDialog::fieldText() const
{
    const std::optional<float> figure = m_numbers.readSingle(m_figure->text().toStdString());
    if (!figure || !std::isfinite(*figure) || *figure <= 0.0f)
        return std::nullopt;
    const double unit = inFieldUnit(Unit(m_unit->currentData().toInt()));
    // Checked again after the conversion: a tiny figure above 0 can become 0 once divided and
    // narrowed to float.
    const float converted = float(double(*figure) * unit);
    if (!(converted > 0.0f) || !std::isfinite(converted))
        return std::nullopt;
    return QString::fromStdString(m_numbers.writeSingle(converted));
}

void SensitivityDialog::showResult()
{
    const std::optional<QString> text = fieldText();
    m_result->setText(text ? tr("The sensitivity field gets %1 cps/(μSv/h).").arg(*text)
                           : tr("Enter the tube's sensitivity, a number above 0."));
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(text.has_value());
}
