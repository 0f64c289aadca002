/*
 * Reads and writes curve preset files as a run of big-endian 16-bit words. writeAcv emits the
 * version and count words, then each channel curve of a ToneCurves as a count and (output, input)
 * pairs, then a fixed identity curve. readAcv pulls words through WordReader, checks the version,
 * skips the count word and reads the channel curves with readCurve, sharing one budget of
 * ToneCurves::kMaxPoints points among them; only when every curve passed does it hand them to a
 * ToneCurves.
 */
#include "pages/AcvFormat.h"

#include <optional>

namespace pages {

namespace {

constexpr int kVersion = 4;
constexpr int kCurveCount = 5;

void putWord(QByteArray& out, int value) {
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

/// Reads big-endian words one after the other.
class WordReader {
public:
    explicit WordReader(const QByteArray& bytes) : m_bytes(bytes) {}
    std::optional<int> next() {
        // A missing word, including a lone trailing byte, ends reading as nullopt rather than
        // reading past the array.
        if (m_pos + 2 > m_bytes.size()) {
            return std::nullopt;
        }
        // High byte first: the bytes 0x00 0x04 give 4.
        const int value = (std::uint8_t(m_bytes[m_pos]) << 8) | std::uint8_t(m_bytes[m_pos + 1]);
        m_pos += 2;
        return value;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

/// Reads one curve: a count, then (output, input) pairs. The count is checked against
/// the points still allowed before the pairs are read, so a hostile count costs nothing.
AcvStatus readCurve(WordReader& in, int allowed, std::vector<CurvePoint>& curve) {
    const std::optional<int> count = in.next();
    if (!count) {
        return AcvStatus::Truncated;
    }
    // Words are unsigned, so count is 0 to 65535; a count of 65535 fails the next check before any
    // pair is read.
    if (*count < 2) {
        return AcvStatus::TooFewPoints;
    }
    if (*count > allowed) {
        return AcvStatus::TooManyPoints;
    }
    for (int i = 0; i < *count; ++i) {
        const std::optional<int> output = in.next();
        const std::optional<int> input = in.next();
        if (!output || !input) {
            return AcvStatus::Truncated;
        }
        // Words cannot be negative, so only the upper bound needs checking.
        if (*output > 255 || *input > 255) {
            return AcvStatus::ValueOutOfRange;
        }
        // The first point is taken as is; each later input must exceed the previous one, so a
        // repeated input is refused.
        if (!curve.empty() && *input <= curve.back().input) {
            return AcvStatus::InputsNotIncreasing;
        }
        // Stored as (input, output), the reverse of the file's pair order.
        curve.push_back({*input, *output});
    }
    return AcvStatus::Ok;
}

} // namespace

QByteArray writeAcv(const ToneCurves& curves) {
    QByteArray out;
    putWord(out, kVersion);
    putWord(out, kCurveCount);
    for (int channel = 0; channel < ToneCurves::kChannels; ++channel) {
        const auto& points = curves.points(channel);
        putWord(out, int(points.size()));
        for (const CurvePoint& p : points) {
            putWord(out, p.output);
            putWord(out, p.input);
        }
    }
    // The fifth curve is always the identity line from (0, 0) to (255, 255), whatever the curves
    // hold.
    putWord(out, 2);
    for (int word : {0, 0, 255, 255}) {
        putWord(out, word);
    }
    return out;
}

AcvReadResult readAcv(const QByteArray& bytes) {
    WordReader in(bytes);
    const std::optional<int> version = in.next();
    if (!version) {
        return {AcvStatus::Truncated, {}};
    }
    if (*version != kVersion) {
        return {AcvStatus::UnsupportedVersion, {}};
    }
    if (!in.next()) { // the curve count: read past, not checked
        return {AcvStatus::Truncated, {}};
    }
    std::array<std::vector<CurvePoint>, ToneCurves::kChannels> curves;
    int allowed = ToneCurves::kMaxPoints;
    for (auto& curve : curves) {
        // Every later curve needs at least 2 points of its own.
        const int later = 2 * int(&curves.back() - &curve);
        const AcvStatus status = readCurve(in, allowed - later, curve);
        if (status != AcvStatus::Ok) {
            return {status, {}};
        }
        // The budget shrinks by the points actually used, not by the reserve.
        allowed -= int(curve.size());
    }
    AcvReadResult result;
    result.curves.setCurves(curves);
    return result;
}

} // namespace pages
