#include "FileReplayCapture.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {
// Reads stay near one second of the file but below this many values (frames × channels),
// so a file with many channels or a very high rate still streams in small pieces.
constexpr sf_count_t MaxReadValues = 1 << 20;

// −1…1 onto 0–255, half a level rounded away from zero; out-of-range values (float files may
// hold any) clip at the ends, NaN is the middle. Written without a library call or a branch
// so that the compiler can do many samples at once: an hour of a 44.1 kHz file is 79 million
// of them.
void toUnsigned8(const float *in, std::uint8_t *out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const float value = in[i];
        const double scaled = value == value ? std::clamp(double(value), -1.0, 1.0) * 128.0 : 0.0;
        // Exact: a float times 128 plus a half needs far fewer bits than a double has.
        const int level = int(scaled + std::copysign(0.5, scaled)) + 128;
        out[i] = std::uint8_t(std::min(level, 255));
    }
}

// A path's bytes as text for a message; bytes that are no UTF-8 show as replacement marks.
QString quoted(const QByteArray &path)
{
    return QStringLiteral("\"%1\"").arg(QString::fromLocal8Bit(path));
}

// The path made absolute against the working directory, as text for the record.
QString absoluteName(const QByteArray &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path.toStdString(), error);
    return QString::fromLocal8Bit(error ? path : QByteArray::fromStdString(absolute.lexically_normal().native()));
}

// A library's own error text, without the full stop our messages add.
QString libraryText(const char *text)
{
    QString message = QString::fromLocal8Bit(text).trimmed();
    while (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    return message;
}
}

// One open pass over the file, with the converter state for formats that are not
// already unsigned 8-bit mono at 22,050 Hz.
class FileReplayCapture::Stream
{
public:
    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream()
    {
        if (m_resampler)
            soxr_delete(m_resampler);
        if (m_file)
            sf_close(m_file);
    }

    QString open(const QByteArray &path)
    {
        // The name is used as the bytes it is, whatever its encoding (names from old disks
        // are often Latin-1 or Shift-JIS), so it is never decoded on its way to the file.
        const std::filesystem::path file(path.toStdString());
        std::error_code error;
        const auto status = std::filesystem::status(file, error);
        if (!std::filesystem::exists(status))
            return FileReplayCapture::tr("Cannot open %1: no such file.").arg(quoted(path));
        if (!std::filesystem::is_regular_file(status))
            return FileReplayCapture::tr("Cannot open %1: it is not a file.").arg(quoted(path));
        if (std::filesystem::file_size(file, error) == 0 && !error)
            return FileReplayCapture::tr("Cannot read %1 as sound: the file is empty.").arg(quoted(path));

        m_path = path;
        SF_INFO format{};
        m_file = sf_open(path.constData(), SFM_READ, &format);
        if (!m_file)
            return FileReplayCapture::tr("Cannot read %1 as sound: %2.")
                .arg(quoted(path), libraryText(sf_strerror(nullptr)));
        if (format.frames == 0)
            return FileReplayCapture::tr("%1 is not usable: it holds no sound (its data is empty).").arg(quoted(path));
        if (format.channels < 1)
            return FileReplayCapture::tr("%1 is not usable: it has no sound channels.").arg(quoted(path));
        if (format.samplerate < MinFileSampleRate || format.samplerate > MaxFileSampleRate)
            return FileReplayCapture::tr("%1 is not usable: its sample rate of %2 Hz is outside %3–%4 Hz.")
                .arg(quoted(path))
                .arg(format.samplerate)
                .arg(MinFileSampleRate)
                .arg(MaxFileSampleRate);

        // A header may promise frames that the file does not hold (a FLAC file cut after its
        // metadata says how long it is, then ends): a first frame is read to be sure there is
        // sound at all, and the file is then read from its start.
        {
            std::vector<float> firstFrame(std::size_t(format.channels));
            if (sf_readf_float(m_file, firstFrame.data(), 1) < 1)
                return FileReplayCapture::tr("%1 is not usable: it holds no sound (its data is empty).")
                    .arg(quoted(path));
            if (sf_seek(m_file, 0, SEEK_SET) != 0)
                return FileReplayCapture::tr("Cannot read %1 as sound: %2.")
                    .arg(quoted(path), libraryText(sf_strerror(m_file)));
        }

        m_channels = format.channels;
        m_passThrough = (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 && format.channels == SoundFormat::channels
            && format.samplerate == SamplesPerSecond;
        if (m_passThrough)
            return {};

        m_readFrames = std::max<sf_count_t>(1, std::min<sf_count_t>(format.samplerate, MaxReadValues / m_channels));
        m_interleaved.resize(std::size_t(m_readFrames * m_channels));
        m_input.reserve(std::size_t(2 * m_readFrames));
        if (format.samplerate != SamplesPerSecond) {
            m_fileRate = format.samplerate;
            // A band-limited, linear-phase converter (a pulse keeps its shape and its place)
            // that turns an hour at 44.1 kHz in well under a second, on this thread alone.
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
            soxr_error_t error = nullptr;
            m_resampler = soxr_create(double(format.samplerate), double(SamplesPerSecond), 1, &error, nullptr,
                                      &quality, &runtime);
            if (!m_resampler)
                return FileReplayCapture::tr("Cannot resample %1: %2.").arg(quoted(path), libraryText(error));
            m_resampled.resize(BufferBytes);
        }
        return {};
    }

    // Returns the number of samples made, 0 at the end; sets `error` on a failed read.
    qint64 read(std::uint8_t *out, qint64 maxSamples, QString &error)
    {
        if (m_passThrough) {
            const sf_count_t got = sf_read_raw(m_file, out, maxSamples);
            if (got < maxSamples && sf_error(m_file) != SF_ERR_NO_ERROR)
                error = readError();
            return got;
        }

        qint64 made = 0;
        while (made < maxSamples && !m_drained) {
            if (m_inputPos == m_input.size() && !m_inputEnded && !readInput(error))
                return 0;
            const std::size_t available = m_input.size() - m_inputPos;
            if (!m_resampler) {
                if (available == 0) {
                    m_drained = true;
                    break;
                }
                const std::size_t take = std::min<std::size_t>(available, std::size_t(maxSamples - made));
                toUnsigned8(m_input.data() + m_inputPos, out + made, take);
                m_inputPos += take;
                made += qint64(take);
                continue;
            }

            qint64 room = std::min<qint64>(maxSamples - made, qint64(m_resampled.size()));
            if (m_inputEnded)
                room = std::min(room, convertedLength() - m_converted);
            // Once the file has ended and all of it has been handed over, the converter is
            // asked for its tail (no input at all).
            const bool flushing = m_inputEnded && available == 0;
            std::size_t used = 0;
            std::size_t generated = 0;
            if (room > 0) {
                const soxr_error_t failure =
                    soxr_process(m_resampler, flushing ? nullptr : m_input.data() + m_inputPos, flushing ? 0 : available,
                                 &used, m_resampled.data(), std::size_t(room), &generated);
                if (failure) {
                    error = FileReplayCapture::tr("Resampling %1 failed: %2.").arg(quoted(m_path), libraryText(failure));
                    return 0;
                }
            }
            m_inputPos += used;
            toUnsigned8(m_resampled.data(), out + made, generated);
            made += qint64(generated);
            m_converted += qint64(generated);
            if (generated > 0)
                m_lastSample = out[made - 1];
            if (generated == 0 && (flushing || room == 0)) {
                // The converter's tail has been flushed. It may stop a sample or so short
                // of the file's length; the last sample is held to make up the length, so
                // a file of whole seconds yields exactly that many seconds.
                const qint64 padding = std::max<qint64>(0, std::min(maxSamples - made, convertedLength() - m_converted));
                std::fill_n(out + made, padding, m_lastSample);
                made += padding;
                m_converted += padding;
                m_drained = m_converted >= convertedLength();
            } else if (generated == 0 && used == 0 && !flushing) {
                // The converter wants more input before it gives output; at the end of the
                // file, what it left is given up for its tail.
                if (m_inputEnded)
                    m_inputPos = m_input.size();
                else if (!readInput(error))
                    return 0;
            }
        }
        return made;
    }

private:
    // Appends the first channel of the next piece of the file to m_input.
    bool readInput(QString &error)
    {
        m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t(m_inputPos));
        m_inputPos = 0;
        const sf_count_t got = sf_readf_float(m_file, m_interleaved.data(), m_readFrames);
        if (got < m_readFrames && sf_error(m_file) != SF_ERR_NO_ERROR) {
            error = readError();
            return false;
        }
        if (got <= 0)
            m_inputEnded = true;
        m_inputFrames += std::max<sf_count_t>(got, 0);
        const std::size_t kept = m_input.size();
        m_input.resize(kept + std::size_t(std::max<sf_count_t>(got, 0)));
        for (sf_count_t frame = 0; frame < got; ++frame)
            m_input[kept + std::size_t(frame)] = m_interleaved[std::size_t(frame * m_channels)];
        return true;
    }

    // Samples at 22,050 Hz that the whole file makes: its length in frames at its own rate
    // converted, to the nearest sample. Final once the input has ended.
    qint64 convertedLength() const
    {
        return (qint64(m_inputFrames) * SamplesPerSecond + m_fileRate / 2) / m_fileRate;
    }

    QString readError() const
    {
        // The library's detail would be in English only; what the user can act on is this.
        return FileReplayCapture::tr("Reading %1 failed: the file is damaged or cut short.").arg(quoted(m_path));
    }

    QByteArray m_path;
    SNDFILE *m_file = nullptr;
    int m_channels = 1;
    bool m_passThrough = false;

    sf_count_t m_readFrames = 0;
    std::vector<float> m_interleaved; // one read, all channels
    std::vector<float> m_input;       // first channel, not yet converted from m_inputPos on
    std::size_t m_inputPos = 0;
    bool m_inputEnded = false;

    soxr_t m_resampler = nullptr;
    int m_fileRate = SamplesPerSecond;
    sf_count_t m_inputFrames = 0; // frames read from the file so far
    qint64 m_converted = 0;       // samples the conversion has made so far
    std::uint8_t m_lastSample = 128;
    std::vector<float> m_resampled;
    bool m_drained = false;
};

FileReplayCapture::FileReplayCapture(const QByteArray &path, bool fast, QObject *parent)
    : BufferedCapture(fast ? Pacing::Fast : Pacing::RealTime, parent)
    , m_path(path)
    , m_absolutePath(absoluteName(path))
{
    Stream probe;
    m_openError = probe.open(path);
}

FileReplayCapture::~FileReplayCapture() = default;

QString FileReplayCapture::openError() const
{
    return m_openError;
}

QString FileReplayCapture::inputDescription() const
{
    return m_absolutePath;
}

QString FileReplayCapture::sourceLabel() const
{
    return QStringLiteral("ファイル再生: %1").arg(QString::fromLocal8Bit(m_path.mid(m_path.lastIndexOf('/') + 1)));
}

QString FileReplayCapture::openSource()
{
    auto stream = std::make_unique<Stream>();
    const QString error = stream->open(m_path);
    if (error.isEmpty())
        m_stream = std::move(stream);
    return error;
}

void FileReplayCapture::closeSource()
{
    m_stream.reset();
}

qint64 FileReplayCapture::produce(std::uint8_t *out, qint64 maxSamples)
{
    if (!m_stream)
        return 0;
    QString error;
    const qint64 made = m_stream->read(out, maxSamples, error);
    if (!error.isEmpty()) {
        failCapture(error);
        return 0;
    }
    return made;
}
