#pragma once

#include "platform/twain/TwainTypes.h"
#include "platform/twainsim/SimPicture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace twaintest {

/// The simulated DSM that the session loads (the library FOLIONIX_TWAIN_DSM names),
/// opened here as well: the same library, so its script and journal are the
/// session's.
class Simulator {
public:
    static Simulator& get();

    /// Replaces the script; false when the simulator rejects it.
    bool loadScript(const std::string& text);
    std::string journal() const;
    void clearJournal();
    long outstandingAllocations() const;
    /// 2 closed, 3 open.
    int dsmState() const;

private:
    Simulator();
    void* m_library = nullptr;
};

/// One journal line: its words, and the key=value words by key.
struct JournalLine {
    std::vector<std::string> words;
    std::map<std::string, std::string> values;

    /// A call with this argument and message ("DAT_CAPABILITY", "MSG_SET").
    bool isCall(const std::string& argument, const std::string& message) const;
    std::string value(const std::string& key) const;
};

std::vector<JournalLine> parseJournal(const std::string& text);
/// The calls with this argument and message.
std::vector<JournalLine> calls(const std::vector<JournalLine>& journal, const std::string& argument,
                               const std::string& message);
/// The capabilities set, in order.
std::vector<std::string> capabilitiesSet(const std::vector<JournalLine>& journal);

/// The page a simulated source delivers for these values, in its page form: 1-bit with
/// 0 black, 8-bit grey or 24-bit colour (twain::TWPT_BW, TWPT_GRAY, TWPT_RGB).
QImage expectedPage(const twainsim::PageGeometry& geometry, twain::TW_UINT16 pixelType);

/// Geometry of a whole sheet of `widthMm` x `heightMm` at `dpi`.
twainsim::PageGeometry sheetGeometry(twainsim::Picture picture, double widthMm, double heightMm,
                                     double dpi, int sheet = 1, bool back = false);

/// Whether two images have the same size and the same colour in every pixel.
::testing::AssertionResult samePixels(const QImage& actual, const QImage& expected);

} // namespace twaintest
