/*
 * Builds a ZIP archive through libzip, pulling the content of each entry from a ZipEntrySource.
 * addEntry() only registers a callback with its state; the sources are opened, read and closed
 * when commit() calls zip_close. An exception in a source cannot cross libzip's C code, so the
 * callback stores it in a pointer shared with the writer, returns an error, and commit() rethrows
 * it. Once commit() has run, whether it succeeded or not, the archive handle is gone and further
 * calls raise StateError.
 */
#include "application/export/zip_archive_writer.h"

#include "core/errors/app_exception.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <zip.h>

namespace {

// What libzip's callback source carries: the entry's producer and the
// writer's first failure.
struct SourceState {
    std::unique_ptr<ZipEntrySource> source;
    // Shared with the writer, because libzip may delete this state before commit() looks at the
    // failure.
    std::shared_ptr<std::exception_ptr> failure;
    // Kept per entry, since libzip asks for the details of a failed command with ZIP_SOURCE_ERROR.
    zip_error_t error;
    bool opened = false;
};

// Must be called from a catch block, as it takes the current exception. The first failure is kept,
// and the error code merely makes libzip stop.
zip_int64_t fail(SourceState& state) {
    if (!*state.failure) *state.failure = std::current_exception();
    zip_error_set(&state.error, ZIP_ER_CANCELLED, 0);
    return -1;
}

zip_int64_t sourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& state = *static_cast<SourceState*>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        try {
            // Set before open(), so that a source whose open() raised is still closed, at the
            // latest by ZIP_SOURCE_FREE.
            state.opened = true;
            state.source->open();
            return 0;
        } catch (...) {
            return fail(state);
        }
    case ZIP_SOURCE_READ: try { return static_cast<zip_int64_t>(state.source->read(static_cast<char*>(data), length));
        } catch (...) {
            return fail(state);
        }
    case ZIP_SOURCE_CLOSE:
        if (state.opened) {
            // Cleared before close(), so that ZIP_SOURCE_FREE does not close a second time, even
            // if this close() raises.
            state.opened = false;
            try {
                state.source->close();
            } catch (...) {
                return fail(state);
            }
        }
        return 0;
    case ZIP_SOURCE_STAT: {
        // Nothing is known ahead: the size shows once the entry is read.
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&state.error, data, length);
    case ZIP_SOURCE_FREE:
        // Covers a source that was opened but got no ZIP_SOURCE_CLOSE. An exception is dropped
        // here because the state that would report it is going away.
        if (state.opened) {
            try {
                state.source->close();
            } catch (...) {
            }
        }
        zip_error_fini(&state.error);
        // The state belongs to the libzip source and ends with it; nothing may use it after this
        // command.
        delete &state;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Seeking is not offered, so libzip reads the entry forward only. The list of commands has
        // to end with -1.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&state.error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// Tells trouble with files, reported with the path and libzip's reason, from other encoder errors,
// for which commit() uses the caller's text.
bool isFileFailure(int code) {
    switch (code) {
    case ZIP_ER_OPEN:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
    case ZIP_ER_RENAME:
    case ZIP_ER_SEEK:
    case ZIP_ER_READ:
    case ZIP_ER_REMOVE:
    case ZIP_ER_EXISTS:
    case ZIP_ER_NOENT: return true;
    default: return false;
    }
}

QString cannotWrite(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + reason;
}

}  // namespace

ZipArchiveWriter::ZipArchiveWriter(QString path) : m_path(std::move(path)) {
    int code = 0;
    // Truncate: whatever is at the path is replaced, never read.
    m_archive = zip_open(QFile::encodeName(m_path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw AppException(cannotWrite(m_path, reason));
    }
}

ZipArchiveWriter::~ZipArchiveWriter() {
    // Discarding also frees the sources already added, and with them their SourceState objects.
    if (m_archive) zip_discard(m_archive);
}

void ZipArchiveWriter::addEntry(const QString& name, std::unique_ptr<ZipEntrySource> source, std::time_t modified) {
    if (!m_archive) throw StateError(QStringLiteral("The archive is closed."));
    auto* state = new SourceState{std::move(source), m_failure, {}, false};
    zip_error_init(&state->error);
    zip_source_t* zipSource = zip_source_function(m_archive, sourceCallback, state);
    // No libzip source exists yet to own the state, so it is released by hand.
    if (!zipSource) {
        zip_error_fini(&state->error);
        delete state;
        throw AppException(QString::fromLocal8Bit(zip_strerror(m_archive)));
    }
    const zip_int64_t index = zip_file_add(m_archive, name.toUtf8().constData(), zipSource, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // zip_file_add takes over the source only on success. Freeing it here sends
        // ZIP_SOURCE_FREE, which deletes the state, so the state must not be deleted again.
        zip_source_free(zipSource);
        throw AppException(QString::fromLocal8Bit(zip_strerror(m_archive)));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(m_archive, entry, ZIP_CM_DEFLATE, 0) < 0 ||
        zip_file_set_mtime(m_archive, entry, modified, 0) < 0)
        throw AppException(QString::fromLocal8Bit(zip_strerror(m_archive)));
    ++m_entries;
}

void ZipArchiveWriter::writeEmptyArchive() {
    // libzip writes no file for an archive without entries: the end of
    // central directory record alone is the empty archive.
    QByteArray bytes(22, '\0');
    // Only the signature is set; the counts, sizes and offsets after it stay zero.
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppException(cannotWrite(m_path, file.errorString()));
}

void ZipArchiveWriter::commit(const QString& buildFailedText) {
    if (!m_archive) throw StateError(QStringLiteral("The archive is closed."));
    if (m_entries == 0) {
        zip_discard(m_archive);
        m_archive = nullptr;
        writeEmptyArchive();
        return;
    }
    // The entry sources run inside this call. When it fails the archive stays open and still has
    // to be discarded.
    if (zip_close(m_archive) == 0) {
        m_archive = nullptr;
        return;
    }
    // The error belongs to the archive, so its code and text are copied before the discard.
    zip_error_t* error = zip_get_error(m_archive);
    const int code = zip_error_code_zip(error);
    const QString reason = QString::fromLocal8Bit(zip_error_strerror(error));
    zip_discard(m_archive);
    m_archive = nullptr;
    // Checked first, because the code left by fail() would otherwise hide the source's own
    // exception behind a general message.
    if (*m_failure) std::rethrow_exception(*m_failure);
    if (isFileFailure(code)) throw AppException(cannotWrite(m_path, reason));
    throw AppException(buildFailedText);
}
