/*
 * Loads a simulated TWAIN DSM at run time and gives tests ways to read its journal and to predict
 * the page it should produce. Simulator opens the library named by FOLIONIX_TWAIN_DSM as one
 * process-wide instance and looks up each entry point by name on every call, throwing if one is
 * absent. parseJournal splits the journal text into lines of words and key=value pairs, which
 * calls and capabilitiesSet then filter. sheetGeometry and expectedPage build the expected page,
 * and samePixels compares a received image against it.
 */
#include "TwainTestSupport.h"

#include "platform/twainsim/TwainSim.h"

#include <QFile>

#include <dlfcn.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace twaintest {

namespace {

// A null library also ends in the throw, so callers pass m_library without checking it first.
template <typename T> T symbol(void* library, const char* name) {
    void* address = library ? ::dlsym(library, name) : nullptr;
    if (!address) {
        throw std::runtime_error(std::string("twainsim lacks ") + name);
    }
    return reinterpret_cast<T>(address);
}

} // namespace

// Throws rather than leaving an object with no library, so every method below can assume m_library
// is open.
Simulator::Simulator() {
    const char* path = std::getenv("FOLIONIX_TWAIN_DSM");
    m_library = path ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!m_library) {
        throw std::runtime_error("the test names no simulated DSM (FOLIONIX_TWAIN_DSM)");
    }
}

Simulator& Simulator::get() {
    // Built on first use; if the constructor throws, the exception leaves get and the next call
    // tries to construct it again.
    static Simulator instance;
    return instance;
}

bool Simulator::loadScript(const std::string& text) {
    return symbol<twainsim::LoadScriptProc>(m_library, "twainsim_load_script")(text.c_str()) == 0;
}

std::string Simulator::journal() const {
    const auto read = symbol<twainsim::JournalProc>(m_library, "twainsim_journal");
    // The first call, with no buffer and size zero, yields the journal's length; the buffer gets
    // one byte more, and the second call's result trims the string to what was written.
    std::string text(read(nullptr, 0) + 1, '\0');
    text.resize(read(text.data(), text.size()));
    return text;
}

void Simulator::clearJournal() {
    symbol<twainsim::ClearJournalProc>(m_library, "twainsim_clear_journal")();
}

long Simulator::outstandingAllocations() const {
    return symbol<twainsim::OutstandingProc>(m_library, "twainsim_outstanding_allocations")();
}

int Simulator::dsmState() const {
    return symbol<twainsim::DsmStateProc>(m_library, "twainsim_dsm_state")();
}

// words[1] is not compared: "CALL x DAT_IMAGEMEMXFER MSG_GET rc=6" matches ("DAT_IMAGEMEMXFER",
// "MSG_GET") whatever x is; lines with fewer than four words never match.
bool JournalLine::isCall(const std::string& argument, const std::string& message) const {
    return words.size() >= 4 && words[0] == "CALL" && words[2] == argument && words[3] == message;
}

std::string JournalLine::value(const std::string& key) const {
    const auto at = values.find(key);
    return at == values.end() ? std::string() : at->second;
}

// Each line gives one entry, an empty line included; a word with '=' stays in words and is also
// split at its first '=', so "rc=6" sets values["rc"] to "6", and a repeated key keeps the last
// value.
std::vector<JournalLine> parseJournal(const std::string& text) {
    std::vector<JournalLine> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        JournalLine parsed;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            parsed.words.push_back(word);
            const auto equals = word.find('=');
            if (equals != std::string::npos) {
                parsed.values[word.substr(0, equals)] = word.substr(equals + 1);
            }
        }
        lines.push_back(parsed);
    }
    return lines;
}

std::vector<JournalLine> calls(const std::vector<JournalLine>& journal, const std::string& argument,
                               const std::string& message) {
    std::vector<JournalLine> out;
    for (const JournalLine& line : journal) {
        if (line.isCall(argument, message)) {
            out.push_back(line);
        }
    }
    return out;
}

std::vector<std::string> capabilitiesSet(const std::vector<JournalLine>& journal) {
    std::vector<std::string> out;
    for (const JournalLine& line : calls(journal, "DAT_CAPABILITY", "MSG_SET")) {
        // Kept in journal order with duplicates; a call without a cap= word contributes an empty
        // string.
        out.push_back(line.value("cap"));
    }
    return out;
}

twainsim::PageGeometry sheetGeometry(twainsim::Picture picture, double widthMm, double heightMm,
                                     double dpi, int sheet, bool back) {
    twainsim::PageGeometry g;
    g.picture = picture;
    g.sheet = sheet;
    g.back = back;
    g.xResolution = g.yResolution = dpi;
    g.sheetWidthMm = widthMm;
    g.sheetHeightMm = heightMm;
    g.width = twainsim::pixelsFor(widthMm, dpi);
    g.height = twainsim::pixelsFor(heightMm, dpi);
    return g;
}

QImage expectedPage(const twainsim::PageGeometry& g, twain::TW_UINT16 pixelType) {
    const twainsim::PictureRenderer picture(g);
    // One row of ink codes, overwritten by picture.row for each y.
    std::vector<std::uint8_t> inks(std::size_t(g.width));
    QImage image;
    if (pixelType == twain::TWPT_BW) {
        image = QImage(g.width, g.height, QImage::Format_Mono);
        // Index 1 is white and 0 black, matching the setPixel values below.
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    } else {
        image = QImage(g.width, g.height,
                       pixelType == twain::TWPT_GRAY ? QImage::Format_Grayscale8
                                                     : QImage::Format_RGB888);
    }
    for (int y = 0; y < g.height; ++y) {
        picture.row(y, inks.data());
        for (int x = 0; x < g.width; ++x) {
            const std::uint8_t ink = inks[std::size_t(x)];
            if (pixelType == twain::TWPT_BW) {
                image.setPixel(x, y, ink == twainsim::kWhite ? 1 : 0);
            } else if (pixelType == twain::TWPT_GRAY) {
                // Any ink other than white or black becomes grey level 76.
                image.scanLine(y)[x] = ink == twainsim::kWhite   ? 255
                                       : ink == twainsim::kBlack ? 0
                                                                 : 76;
            } else {
                uchar* p = image.scanLine(y) + 3 * x;
                // White gives 255,255,255, black 0,0,0, and any other ink pure red 255,0,0.
                p[0] = ink == twainsim::kBlack ? 0 : 255;
                p[1] = p[2] = ink == twainsim::kWhite ? 255 : 0;
            }
        }
    }
    return image;
}

::testing::AssertionResult samePixels(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    }
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            // Compares QRgb values, so images of different formats can match; only the first
            // differing pixel, scanning row by row, is reported.
            if (actual.pixel(x, y) != expected.pixel(x, y)) {
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << std::hex << actual.pixel(x, y)
                       << ", expected " << expected.pixel(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace twaintest
