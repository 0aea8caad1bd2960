#pragma once

#include <QString>

#include <functional>
#include <memory>

class DbEntry;
class LastDbStore;
class QLockFile;

// The name of a new database file in the catalogue's folder, taken at the
// moment it is chosen: the first name of the catalogue's numbering (the name
// itself, then base_1, base_2 ... before the extension) that can be created
// as a new, empty file is created, exclusively. No other job of this or of
// another process can then choose the same name, however long the database
// takes to be built; a staged file committed over the empty one replaces
// only what this claim made.
//
// Every new database file the program names takes its name here: template
// install, file import, cloud download and new database in the catalogue's
// folder, an export into the exports folder, the local copy a cloud Resolve
// keeps beside its database.
//
// Until keep() is called, the destructor deletes the file and the "-wal",
// "-shm" and "-journal" files beside it, so a failed build leaves no file
// without a card. Neither copyable nor movable (hold it in an optional or
// a pointer); it may be made on one thread and ended on another.
//
// The claim is held by a lock file ("<name>.claim", naming this process)
// from before the file exists until keep() or the end. A process killed
// meanwhile leaves the empty file, its lock and the staged files of its
// build: the next claim in the folder (and sweep(), at the catalogue's
// start) removes an empty claimed file whose lock it can take, that is one
// whose owner has ended, with the staged files of ended owners. What a live
// operation of this or another process holds is never touched; age decides
// nothing. A claim lets its lock go, and a sweep looks at one, under a
// short guard of the folder (".claim-guard"), so that a name kept while
// still empty is never taken for a killed job's. A sweep killed while it
// took over an ended claim's lock leaves the empty file without its
// ".claim" but with the takeover's trace ("<name>.claim.rmlock"); such an
// empty file goes as well: no live job keeps an empty file without its
// claim.
//
// A database the catalogue is to list carries its entry from before the
// finished file moves into place (promiseEntry(), "<name>.listing") until
// the entry is stored and the claim kept: a job killed in between leaves a
// whole file that listPromised() lists at the catalogue's next start.
class DbFileNameClaim {
public:
    static inline const QString kLockSuffix = QStringLiteral(".claim");
    static inline const QString kListingSuffix = QStringLiteral(".listing");

    // Removes what killed claims left in `folder` (see above), the
    // temporary files of promises an ended job was writing, and the
    // traces of lock takeovers (".rmlock") whose taker has ended.
    static void sweep(const QString& folder);
    // Sweeps `folder`, then lists every finished file of an ended job that
    // promised its entry and is not listed yet; the promise of an
    // unfinished (empty) file goes with the file. Files of live jobs stay.
    static void listPromised(const QString& folder, const LastDbStore& store);

    // Creates `folder` (with its parents) when missing. Fails with an
    // AppException when the folder or a file in it cannot be created.
    DbFileNameClaim(const QString& folder, const QString& fileName);
    ~DbFileNameClaim();
    DbFileNameClaim(const DbFileNameClaim&) = delete;
    DbFileNameClaim& operator=(const DbFileNameClaim&) = delete;

    const QString& path() const { return m_path; }
    // Stores, beside the claimed file, the entry the catalogue is to list it
    // under (with this claim's path), before the finished file moves into
    // place. Fails with an AppException when it cannot be written.
    void promiseEntry(const DbEntry& entry);
    // The file now holds the finished database and belongs to its caller;
    // a promised entry must be stored by now.
    void keep();
    // The file holds the finished database and belongs to its caller, but
    // its promised entry could not be stored: the promise stays for the
    // next list load of the catalogue to list it.
    void keepPromised();

    // The steps between which another job may come, for tests that hold a
    // thread at one of them so that two jobs interleave there on every run.
    enum class Step {
        // A claim found this name free and is about to take it.
        NameSeenFree,
        // A claim holds the name's lock and has made its empty file.
        NameTaken,
        // A sweep found this claim's lock and is about to look at it.
        SweepFoundClaim,
    };
    using StepPause = std::function<void(Step, const QString& path)>;
    // Called at each step, on the thread of the claim or sweep, with the
    // claimed path; none in the program. Set it while no claim or sweep
    // runs.
    static void pauseAtStepsForTests(StepPause pause);

private:
    void release(bool promiseStored);

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_kept = false;
};
