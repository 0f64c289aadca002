#pragma once

#include "platform/sane/internal/SaneOptions.h"
#include "scan/DeviceOptions.h"

#include <vector>

namespace wia::internal {

/// A SANE device's options as the driver-neutral option list: every descriptor and
/// value read into a `DeviceOption` (the one place where SANE's option types, units,
/// constraints and capability bits become ours), written through `SaneOptions`.
class SaneOptionList : public DeviceOptions {
public:
    explicit SaneOptionList(SaneOptions& options);

    int count() const override { return static_cast<int>(m_list.size()); }
    const DeviceOption* option(int index) const override;
    bool setValue(int index, const QVariant& value) override;
    bool setAuto(int index) override;
    bool press(int index) override;
    void reload() override;
    QByteArray textDomain() const override { return "sane-backends"; }

    /// The option at `index` as read from a descriptor and, where readable, its value.
    static DeviceOption describe(SaneOptions& options, int index);

private:
    SaneOptions& m_options;
    std::vector<DeviceOption> m_list;
};

} // namespace wia::internal
