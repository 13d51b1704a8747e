#include "CalibrationDialog.h"

#include "MeasurementSession.h"
#include "PoissonInterval.h"
#include "RecordReader.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

QDoubleSpinBox *spinBox(double lowest, double highest, double value, int decimals, const QString &suffix)
{
    auto *box = new QDoubleSpinBox;
    box->setRange(lowest, highest);
    box->setDecimals(decimals);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

QString percent(double share)
{
    return QLocale().toString(share * 100.0, 'f', 1);
}

} // namespace

CalibrationDialog::CalibrationDialog(const MeasurementSession *session, QString recordPath,
                                     SourceKind source, QWidget *parent)
    : QDialog(parent)
    , m_recordPath(std::move(recordPath))
    , m_source(source)
{
    setWindowTitle(tr("Calibrate the tube"));
    m_methods = new QTabWidget;

    auto *sourcePage = new QWidget;
    auto *sourceForm = new QFormLayout(sourcePage);
    m_sourceDose = spinBox(0.0001, 100000.0, 10.0, 4, tr(" µSv/h"));
    m_sourceUncertainty = spinBox(0.0, 100.0, 5.0, 1, tr(" %"));
    m_sourceDistance = spinBox(0.1, 10000.0, 10.0, 1, tr(" cm"));
    m_tubeDistance = spinBox(0.1, 10000.0, 10.0, 1, tr(" cm"));
    m_distanceUncertainty = spinBox(0.0, 1000.0, 0.2, 2, tr(" cm"));
    m_precision = new QComboBox;
    for (double wanted : {0.10, 0.05, 0.02, 0.01})
        m_precision->addItem(tr("±%1 %").arg(QLocale().toString(wanted * 100.0)), wanted);
    m_precision->setCurrentIndex(1);
    sourceForm->addRow(tr("The source's dose rate"), m_sourceDose);
    sourceForm->addRow(tr("Its uncertainty (certificate)"), m_sourceUncertainty);
    sourceForm->addRow(tr("at a distance of"), m_sourceDistance);
    sourceForm->addRow(tr("The tube's distance from the source"), m_tubeDistance);
    sourceForm->addRow(tr("Its uncertainty"), m_distanceUncertainty);
    sourceForm->addRow(tr("Counting precision wanted"), m_precision);
    m_backgroundButton = new QPushButton(tr("1. Count the background (source away)"));
    m_backgroundButton->setCheckable(true);
    m_backgroundLabel = new QLabel(tr("Not counted yet."));
    m_sourceButton = new QPushButton(tr("2. Count with the source in place"));
    m_sourceButton->setCheckable(true);
    m_sourceLabel = new QLabel(tr("Not counted yet."));
    sourceForm->addRow(m_backgroundButton, m_backgroundLabel);
    sourceForm->addRow(m_sourceButton, m_sourceLabel);
    m_methods->addTab(sourcePage, tr("Check source"));

    auto *referencePage = new QWidget;
    auto *referenceForm = new QFormLayout(referencePage);
    m_referenceDose = spinBox(0.0001, 100000.0, 0.1, 4, tr(" µSv/h"));
    m_referenceUncertainty = spinBox(0.0, 100.0, 10.0, 1, tr(" %"));
    const QDateTime now = QDateTime::currentDateTime();
    m_from = new QDateTimeEdit(now.addDays(-7));
    m_to = new QDateTimeEdit(now);
    for (QDateTimeEdit *edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    m_compute = new QPushButton(tr("Compute from the record"));
    referenceForm->addRow(tr("The reference's mean dose rate over the span"), m_referenceDose);
    referenceForm->addRow(tr("Its uncertainty"), m_referenceUncertainty);
    referenceForm->addRow(tr("From"), m_from);
    referenceForm->addRow(tr("To"), m_to);
    referenceForm->addRow(QString(), m_compute);
    m_methods->addTab(referencePage, tr("Reference reading"));

    m_isotope = new QLineEdit(QStringLiteral("Cs-137"));
    m_isotope->setToolTip(tr("What the sensitivity holds for: the source's isotope, or the field at the reference. "
                             "The tube reads differently for other energies."));
    m_result = new QLabel(tr("No sensitivity yet."));
    m_result->setWordWrap(true);
    m_save = new QPushButton(tr("Keep as a tube…"));
    m_save->setEnabled(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_methods);
    auto *isotopeForm = new QFormLayout;
    isotopeForm->addRow(tr("Holds for"), m_isotope);
    layout->addLayout(isotopeForm);
    layout->addWidget(m_result);
    auto *saveRow = new QHBoxLayout;
    saveRow->addWidget(m_save);
    saveRow->addStretch();
    saveRow->addWidget(buttons);
    layout->addLayout(saveRow);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(session, &MeasurementSession::readingReady, this, &CalibrationDialog::take);
    connect(m_backgroundButton, &QPushButton::toggled, this, [this](bool on) { count(Counting::Background, on); });
    connect(m_sourceButton, &QPushButton::toggled, this, [this](bool on) { count(Counting::Source, on); });
    for (QDoubleSpinBox *box : {m_sourceDose, m_sourceUncertainty, m_sourceDistance, m_tubeDistance, m_distanceUncertainty})
        connect(box, &QDoubleSpinBox::valueChanged, this, &CalibrationDialog::computeFromSource);
    connect(m_precision, &QComboBox::currentIndexChanged, this, &CalibrationDialog::showCountings);
    connect(m_compute, &QPushButton::clicked, this, &CalibrationDialog::computeFromReference);
    connect(m_save, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("Keep as a tube"), tr("Name of this tube:"), QLineEdit::Normal,
                                                   tr("My tube (%1)").arg(m_isotope->text()), &ok);
        if (ok && !name.trimmed().isEmpty())
            saveAs(name.trimmed());
    });
}

double CalibrationDialog::precisionWanted() const
{
    return m_precision->currentData().toDouble();
}

void CalibrationDialog::count(Counting counting, bool on)
{
    // One counting at a time; starting one afresh forgets what it had.
    QPushButton *other = counting == Counting::Background ? m_sourceButton : m_backgroundButton;
    if (on) {
        other->setChecked(false);
        (counting == Counting::Background ? m_background : m_withSource) = {};
        m_counting = counting;
    } else if (m_counting == counting) {
        m_counting = Counting::None;
    }
    showCountings();
}

void CalibrationDialog::take(const Reading &reading)
{
    if (m_counting == Counting::None || !reading.report.counted)
        return;
    NetRate::Counting &counting = m_counting == Counting::Background ? m_background : m_withSource;
    counting.counts += reading.report.bufferPulses;
    counting.seconds += 1.0;
    showCountings();
    if (m_counting == Counting::Source)
        computeFromSource();
}

void CalibrationDialog::showCountings()
{
    const QLocale locale;
    const double wanted = precisionWanted();
    if (m_background.seconds > 0.0) {
        // The background's own standard uncertainty, from its counts.
        const double relative = m_background.counts > 0 ? 1.0 / std::sqrt(double(m_background.counts)) : INFINITY;
        m_backgroundLabel->setText(tr("%1 counts in %2 s: %3 CPM, ±%4 %")
                                       .arg(m_background.counts)
                                       .arg(m_background.seconds, 0, 'f', 0)
                                       .arg(locale.toString(m_background.countsPerSecond() * 60.0, 'f', 1))
                                       .arg(std::isfinite(relative) ? percent(relative) : tr("—")));
    }
    if (m_withSource.seconds > 0.0) {
        const std::optional<NetRate::Result> net = NetRate::judge(m_withSource, m_background);
        if (!net || !net->aboveBackground) {
            m_sourceLabel->setText(tr("%1 counts in %2 s: not above the background yet")
                                       .arg(m_withSource.counts)
                                       .arg(m_withSource.seconds, 0, 'f', 0));
            return;
        }
        const double relative = net->uncertainty / net->net;
        const std::optional<double> needed =
            Calibration::sourceSecondsFor(wanted, m_withSource.countsPerSecond(), m_background);
        QString plan;
        if (relative <= wanted)
            plan = tr("±%1 % reached").arg(percent(wanted));
        else if (needed)
            plan = tr("about %1 s more for ±%2 %").arg(std::ceil(*needed - m_withSource.seconds), 0, 'f', 0).arg(percent(wanted));
        else
            plan = tr("±%1 % needs a longer background").arg(percent(wanted));
        m_sourceLabel->setText(tr("%1 counts in %2 s: net %3 CPM, ±%4 %; %5")
                                   .arg(m_withSource.counts)
                                   .arg(m_withSource.seconds, 0, 'f', 0)
                                   .arg(locale.toString(net->net * 60.0, 'f', 1), percent(relative), plan));
    }
}

void CalibrationDialog::computeFromSource()
{
    if (m_withSource.seconds <= 0.0)
        return;
    const Calibration::CheckSource source{m_sourceDose->value(), m_sourceUncertainty->value() / 100.0,
                                          m_sourceDistance->value(), m_tubeDistance->value(),
                                          m_distanceUncertainty->value()};
    Calibration::Problem problem = Calibration::Problem::None;
    const std::optional<Calibration::Sensitivity> sensitivity =
        Calibration::fromCheckSource(source, m_background, m_withSource, &problem);
    m_method = tr("check source, %1 µSv/h at %2 cm, tube at %3 cm")
                   .arg(QLocale().toString(source.referenceMicrosievertsPerHour), QLocale().toString(source.referenceDistance),
                        QLocale().toString(source.tubeDistance));
    showResult(sensitivity, problem == Calibration::Problem::NoTime ? tr("Count the background first.")
                                                                    : tr("The source is not seen above the background yet."));
}

void CalibrationDialog::computeFromReference()
{
    QString error;
    const std::unique_ptr<RecordReader> reader = m_recordPath.isEmpty() ? nullptr : RecordReader::open(m_recordPath, &error);
    if (!reader) {
        showResult(std::nullopt, m_recordPath.isEmpty() ? tr("There is no record to read.") : error);
        return;
    }
    NetRate::Counting counted;
    const bool read = reader->forEachMinute(m_from->dateTime().toMSecsSinceEpoch(), m_to->dateTime().toMSecsSinceEpoch(),
                                            m_source, [&](const RecordReader::Bin &minute) {
                                                counted.counts += minute.counts;
                                                counted.seconds += double(minute.countedSeconds);
                                                return true;
                                            });
    if (!read) {
        showResult(std::nullopt, reader->lastError());
        return;
    }
    m_method = tr("reference reading of %1 µSv/h, %2 counts in %3 s")
                   .arg(QLocale().toString(m_referenceDose->value()))
                   .arg(counted.counts)
                   .arg(counted.seconds, 0, 'f', 0);
    showResult(Calibration::fromReference(m_referenceDose->value(), m_referenceUncertainty->value() / 100.0, counted),
               tr("Nothing of this input is recorded in the span."));
}

void CalibrationDialog::showResult(const std::optional<Calibration::Sensitivity> &sensitivity, const QString &problem)
{
    m_sensitivity = sensitivity;
    m_save->setEnabled(sensitivity.has_value());
    if (!sensitivity) {
        m_result->setText(problem);
        return;
    }
    m_result->setText(tr("Sensitivity %1 cps/(μSv/h), ±%2 % (counting %3 %, reference %4 %), for %5.")
                          .arg(QLocale().toString(sensitivity->countsPerSecondPerMicrosievertPerHour, 'g', 4),
                               percent(sensitivity->relativeUncertainty), percent(sensitivity->countingRelativeUncertainty),
                               percent(sensitivity->referenceRelativeUncertainty), m_isotope->text()));
}

bool CalibrationDialog::saveAs(const QString &name)
{
    if (!m_sensitivity)
        return false;
    CustomTubes::Tube tube;
    tube.name = name;
    tube.sensitivity = m_sensitivity->countsPerSecondPerMicrosievertPerHour;
    tube.relativeUncertainty = m_sensitivity->relativeUncertainty;
    tube.isotope = m_isotope->text();
    tube.method = m_method;
    tube.calibratedUtc = QDateTime::currentDateTimeUtc();
    if (!CustomTubes::save(tube)) {
        m_result->setText(tr("The tube could not be kept in %1.").arg(CustomTubes::settingsPath()));
        return false;
    }
    m_result->setText(tr("Kept as \"%1\": Settings > Tube preset offers it.").arg(name));
    emit tubeSaved(tube);
    return true;
}
