#pragma once

#include "Calibration.h"
#include "SourceKind.h"
#include "CustomTubes.h"
#include "NetRate.h"
#include "Reading.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <optional>

class MeasurementSession;

// Settings → Calibrate…: the tube's sensitivity with its uncertainty, from (a) a check source
// of known dose rate at a stated distance, the background counted first and then the source,
// each from the running measurement for as long as the precision wanted asks; or (b) a
// reference reading (an official station nearby, or a calibrated meter beside this one) over a
// span of the record. The result is kept as a tube of one's own (CustomTubes).
class CalibrationDialog : public QDialog
{
    Q_OBJECT

public:
    // `session` gives the counts of the check source's two countings; the record at
    // `recordPath` (of the runs of `source`) those of a reference span.
    CalibrationDialog(const MeasurementSession *session, QString recordPath, SourceKind source,
                      QWidget *parent = nullptr);

    QTabWidget *methods() const { return m_methods; }
    // (a)
    QDoubleSpinBox *sourceDoseBox() const { return m_sourceDose; }
    QDoubleSpinBox *sourceUncertaintyBox() const { return m_sourceUncertainty; }
    QDoubleSpinBox *sourceDistanceBox() const { return m_sourceDistance; }
    QDoubleSpinBox *tubeDistanceBox() const { return m_tubeDistance; }
    QDoubleSpinBox *distanceUncertaintyBox() const { return m_distanceUncertainty; }
    QComboBox *precisionBox() const { return m_precision; }
    QPushButton *backgroundButton() const { return m_backgroundButton; }
    QPushButton *sourceButton() const { return m_sourceButton; }
    QLabel *backgroundLabel() const { return m_backgroundLabel; }
    QLabel *sourceLabel() const { return m_sourceLabel; }
    // (b)
    QDoubleSpinBox *referenceDoseBox() const { return m_referenceDose; }
    QDoubleSpinBox *referenceUncertaintyBox() const { return m_referenceUncertainty; }
    QDateTimeEdit *fromEdit() const { return m_from; }
    QDateTimeEdit *toEdit() const { return m_to; }
    QPushButton *computeButton() const { return m_compute; }
    // Both
    QLineEdit *isotopeEdit() const { return m_isotope; }
    QLabel *resultLabel() const { return m_result; }
    QPushButton *saveButton() const { return m_save; }

    const std::optional<Calibration::Sensitivity> &result() const { return m_sensitivity; }
    // Keeps the result as a tube named `name`; false (said in the result line) when it cannot.
    bool saveAs(const QString &name);

signals:
    void tubeSaved(const CustomTubes::Tube &tube);

private:
    enum class Counting { None, Background, Source };
    void take(const Reading &reading);
    void count(Counting counting, bool on);
    void showCountings();
    void computeFromSource();
    void computeFromReference();
    void showResult(const std::optional<Calibration::Sensitivity> &sensitivity, const QString &problem);
    double precisionWanted() const;

    QString m_recordPath;
    SourceKind m_source;
    Counting m_counting = Counting::None;
    NetRate::Counting m_background;
    NetRate::Counting m_withSource;
    std::optional<Calibration::Sensitivity> m_sensitivity;
    QString m_method;

    QTabWidget *m_methods;
    QDoubleSpinBox *m_sourceDose;
    QDoubleSpinBox *m_sourceUncertainty;
    QDoubleSpinBox *m_sourceDistance;
    QDoubleSpinBox *m_tubeDistance;
    QDoubleSpinBox *m_distanceUncertainty;
    QComboBox *m_precision;
    QPushButton *m_backgroundButton;
    QPushButton *m_sourceButton;
    QLabel *m_backgroundLabel;
    QLabel *m_sourceLabel;
    QDoubleSpinBox *m_referenceDose;
    QDoubleSpinBox *m_referenceUncertainty;
    QDateTimeEdit *m_from;
    QDateTimeEdit *m_to;
    QPushButton *m_compute;
    QLineEdit *m_isotope;
    QLabel *m_result;
    QPushButton *m_save;
};
