#pragma once

#include "common/UiServices.h"
#include "scan/ScanJob.h"

#include <QList>

/// The window's side of a scan job in tests: records what the job asked of it.
class TestHost : public scan::ScanHost {
public:
    common::RecordingUiServices services;
    bool scanEnabled = false;
    bool saveEnabled = false;
    QList<int> arrived;
    std::function<void(int)> onPage;

    common::UiServices& ui() override { return services; }
    void EnableScanAction(bool enabled) override { scanEnabled = enabled; }
    void setSaveEnabled(bool enabled) override { saveEnabled = enabled; }
    void pageArrived(int index) override {
        arrived << index;
        if (onPage) {
            onPage(index);
        }
    }
};
