#pragma once

#include "gui/WindowContext.h"

#include <QObject>

namespace output {

/// Printing from the main window ("Drucken"): the print preview and printing of the
/// pages, run as a job of kind `gui::JobKind::Print`. Owned by the window; runs on the
/// user-interface thread.
class PrintController : public QObject {
    Q_OBJECT
public:
    explicit PrintController(const gui::WindowContext& context, QObject* parent = nullptr);

    void acPrintExecute();

private:
    gui::WindowContext m_context;
};

} // namespace output
