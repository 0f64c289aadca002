#include "pages/FileLoadJob.h"

#include <QFileInfo>

namespace pages {

namespace {

/// What one file hands over: a page, or its end with its error.
struct Piece {
    PageRef page;
    bool fileEnd = false;
    QString error;
    QString warning;
};

/// Reads one file into `give`; an exception ends the file with its text as the error.
void readFile(const FileLoadJob::Reader& reader, const QString& path,
              const std::function<bool(Piece)>& give) {
    QString error;
    QString warning;
    try {
        const LoadResult result = reader(path, [&give](const PageRef& page) {
            return give(Piece{page, false, {}, {}});
        });
        error = result.error;
        warning = result.warning;
    } catch (...) {
        error = QString::fromUtf8(common::currentFailure().what());
    }
    give(Piece{{}, true, error, warning});
}

} // namespace

FileLoadJob::FileLoadJob(QObject* parent, Reader reader)
    : QObject(parent),
      m_reader(reader ? std::move(reader) : Reader([](const QString& path, const PageSink& sink) {
          return loadImageFile(path, sink);
      })) {
    connect(&m_runner, &common::TaskRunner::finished, this, [this](const common::TaskEnd& end) {
        if (end.error) {
            emit failed(QString::fromUtf8(end.error->what()));
        }
        emit finished();
    });
}

FileLoadJob::~FileLoadJob() = default; // the runner stops and waits for the work

void FileLoadJob::start(const QStringList& files) {
    if (m_started) {
        return;
    }
    m_started = true;
    QStringList paths;
    for (const QString& file : files) {
        paths << QFileInfo(file).absoluteFilePath();
    }
    m_runner.start([this, paths](common::TaskContext& context) {
        common::OrderedMapOptions options;
        options.stop = context.stopToken();
        int unfinished = -1; // a file whose pages went out but whose end did not
        common::orderedMap<Piece>(
            int(paths.size()),
            [this, &paths](int index, const std::function<bool(Piece)>& give) {
                readFile(m_reader, paths[index], give);
            },
            [&](int index, Piece piece) {
                const QString& path = paths[index];
                unfinished = piece.fileEnd ? -1 : index;
                if (piece.fileEnd) {
                    if (!piece.warning.isEmpty()) {
                        context.post([this, path, warning = piece.warning] {
                            emit fileDamaged(path, warning);
                        });
                    }
                    context.post(
                        [this, path, error = piece.error] { emit fileLoaded(path, error); });
                } else {
                    context.post([this, path, page = piece.page] {
                        emit pagesLoaded(path, PageSequence{page});
                    });
                }
            },
            options);
        if (unfinished >= 0) {
            // Cancelled inside a file: the pages read so far are its pages.
            context.post([this, path = paths[unfinished]] { emit fileLoaded(path, {}); });
        }
    });
}

void FileLoadJob::cancel() {
    m_runner.cancel();
}

} // namespace pages
