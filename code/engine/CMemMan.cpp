// The memory manager: records of live blocks, guard checks, delete errors and the exit report.
#include "CMemMan.h"

#include <windows.h>

#include <cstdio>

#include "CProfiler.h"
#include "LogFile.h"
#include "MainGame.h"  // g_mainWindow, owner of the exit boxes
#include "StartupOrder.h"

// The destructor of this global runs ExitCheck, so the leak report covers whatever is still
// registered when static destruction reaches it.
CMemMan g_memMan STARTUP_ORDER(STARTUP_MEMMAN);

// Every program that tracks memory also gets the profiler, which starts "_profile.txt" at start-up even when
// nothing in the program profiles (a static library member is linked only when referenced).
extern CProfiler g_profiler;
extern CProfiler* const g_profilerLinked;
CProfiler* const g_profilerLinked = &g_profiler;

// One live block. A plain allocation (taken from slabs), never itself tracked.
struct AllocRecord {
    // KindObject or KindArray as passed to Track. Remove compares it with the kind of the delete2
    // form used.
    uint32_t kind;
    // The pointer the caller holds. Raw is 8 bytes before it: the start of the guarded block.
    void* user;
    void* raw;
    // Bytes between the two guards; the block itself is 16 bytes larger.
    uint32_t size;
    const char* declaration;
    const char* file;
    uint32_t line;
    // Elements to destroy for an array, 1 for an object.
    uint32_t count;
    AllocRecord* newer;  // age list, newest first
    AllocRecord* older;
    // Also links the record into the spare stack while it is unused (see NewRecord and Unlink).
    AllocRecord* nextInBucket;
};

namespace {

const uint32_t kGuardWord = 0xA5A5A5A5u;
// Two copies of kGuardWord, so one 8-byte read compares both words of a guard.
const uint64_t kGuardPair = 0xA5A5A5A5A5A5A5A5ull;
// The first table has 2^10 = 1024 buckets, and Grow doubles it.
const unsigned kFirstBucketBits = 10;
const size_t kRecordsPerSlab = 256;
// No stack is captured when a block is made; reports print this empty text in its place.
const char* const kAllocationStack = "";

std::string Decimal(long long value) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%lld", value);
    return buffer;
}

std::string StrippedCallStack() {
    std::string stack = GetCallStack();
    return StripFirstLine(stack);
}

// Fibonacci hashing of the address; blocks are at least 8-byte aligned, so the low bits say little.
inline size_t BucketOf(const void* user, unsigned bits) {
    // The product is shifted so that only its top bits remain. With bits = 10 the shift is 54,
    // giving an index in 0..1023. Because those bits depend on every bit of the address, blocks 8
    // or 16 bytes apart still land in different buckets.
    return static_cast<size_t>((static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user)) * 0x9E3779B97F4A7C15ull) >>
                               (64 - bits));
}

}  // namespace

CMemMan::CMemMan()
    : CMemMan([](const std::string& text) { ErrorLog.Write(text.c_str()); },
              [](const char* text, const char* title) { MessageBoxA(g_mainWindow, text, title, MB_OK); }) {}

// Calloc leaves every bucket empty. Tracking is switched on last, after the table exists.
CMemMan::CMemMan(ReportSink report, BoxSink box) : m_report(std::move(report)), m_box(std::move(box)) {
    m_bucketBits = kFirstBucketBits;
    m_buckets = static_cast<AllocRecord**>(calloc(size_t(1) << m_bucketBits, sizeof(AllocRecord*)));
    // The release store pairs with the acquire loads in Track, Remove and ExitCheck.
    m_tracking.store(true, std::memory_order_release);
}

// ExitCheck runs first and turns tracking off, so Track and Remove return early afterwards and
// never touch the freed slabs or table.
CMemMan::~CMemMan() {
    ExitCheck();
    for (AllocRecord* slab : m_recordSlabs) delete[] slab;
    free(m_buckets);
    m_buckets = nullptr;
}

// Taken under the lock so that a change does not race ExitCheck's use of the sink.
void CMemMan::SetBoxSink(BoxSink box) {
    CCritSecLock lock(m_lock);
    m_box = std::move(box);
}

void CMemMan::Report(const std::string& text) {
    // A manager built with an empty ReportSink drops its reports.
    if (m_report) m_report(text);
}

// Static, so the mismatch goes straight to ErrorLog and never reaches an instance's report sink.
void CMemMan::ReportTypeName(const char* declaration, const char* typeName) {
    std::string text = "object declaration doesn't match type name provided to new2.\n";
    text += "  -type name: ";
    text += typeName;
    text += "\n  -object dec: ";
    text += declaration;
    text += "\n  -call stack:\n";
    text += GetCallStack();
    text += "\n";
    ErrorLog.Write(text.c_str());
}

// For "...[with T = unsigned int]", the name starts 4 characters after "T = " and ends before the
// first ';' or ']', giving "unsigned int". Text without "T = " yields "?".
const char* CMemMan::ExtractTypeName(const char* prettyFunction) {
    // g++ writes "static const char* CMemMan::TypeName() [with T = unsigned int]".
    std::string text = prettyFunction;
    size_t begin = text.find("T = ");
    std::string name = "?";
    if (begin != std::string::npos) {
        begin += 4;
        size_t end = text.find_first_of(";]", begin);
        name = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    return strdup(name.c_str());  // kept for the whole process: leak reports at exit print it
}

// The layout is: guard at raw[0..8), user data at raw[8..8+size), guard at raw[8+size..16+size).
// Memcpy is used because the trailing guard need not be aligned: with size 3 it starts at offset
// 11. The trailing guard's address is returned.
void* CMemMan::WriteGuards(void* raw, uint32_t size) {
    char* bytes = static_cast<char*>(raw);
    memcpy(bytes, &kGuardWord, 4);
    memcpy(bytes + 4, &kGuardWord, 4);
    memcpy(bytes + 8 + size, &kGuardWord, 4);
    memcpy(bytes + 12 + size, &kGuardWord, 4);
    return bytes + 8 + size;
}

// Spare records form a stack linked through nextInBucket. When the stack is empty, a slab of 256
// is pushed whole, so slab[255] ends on top and is handed out first. Slabs are freed only in the
// destructor.
AllocRecord* CMemMan::NewRecord() {
    if (!m_spareRecords) {
        AllocRecord* slab = new AllocRecord[kRecordsPerSlab];
        m_recordSlabs.push_back(slab);
        for (size_t i = 0; i < kRecordsPerSlab; ++i) {
            slab[i].nextInBucket = m_spareRecords;
            m_spareRecords = &slab[i];
        }
    }
    AllocRecord* record = m_spareRecords;
    m_spareRecords = record->nextInBucket;
    return record;
}

// Only the chain of the pointer's bucket is walked.
AllocRecord* CMemMan::Find(void* user) const {
    for (AllocRecord* record = m_buckets[BucketOf(user, m_bucketBits)]; record; record = record->nextInBucket)
        if (record->user == user) return record;
    return nullptr;
}

// Called when the live count reaches the bucket count, which keeps chains short. At 1024 live
// records the next insert grows the table to 2048 buckets. Every record is rehashed with the new
// bit count, since its bucket comes from the top bits of the hash.
void CMemMan::Grow() {
    const unsigned bits = m_bucketBits + 1;
    AllocRecord** buckets = static_cast<AllocRecord**>(calloc(size_t(1) << bits, sizeof(AllocRecord*)));
    if (!buckets) return;  // longer chains, still correct
    for (size_t i = 0; i < (size_t(1) << m_bucketBits); ++i) {
        AllocRecord* record = m_buckets[i];
        while (record) {
            AllocRecord* next = record->nextInBucket;
            size_t bucket = BucketOf(record->user, bits);
            record->nextInBucket = buckets[bucket];
            buckets[bucket] = record;
            record = next;
        }
    }
    // The old table goes only after every record has moved.
    free(m_buckets);
    m_buckets = buckets;
    m_bucketBits = bits;
}

void CMemMan::Insert(AllocRecord* record) {
    // Growth comes before hashing, so the bucket is computed with the final bit count.
    if (m_liveCount >= (size_t(1) << m_bucketBits)) Grow();
    size_t bucket = BucketOf(record->user, m_bucketBits);
    record->nextInBucket = m_buckets[bucket];
    m_buckets[bucket] = record;
    // The record is pushed at the head of the age list. CheckAll and the leak report therefore run
    // newest to oldest.
    record->newer = nullptr;
    record->older = m_newest;
    if (m_newest) m_newest->newer = record;
    m_newest = record;
    ++m_liveCount;
    m_liveBytes += record->size;
}

// The record must be in the table: the chain walk stops only on finding it. The bucket is computed
// with the current bit count, which is valid because Grow rehashes every record.
void CMemMan::Unlink(AllocRecord* record) {
    AllocRecord** link = &m_buckets[BucketOf(record->user, m_bucketBits)];
    while (*link != record) link = &(*link)->nextInBucket;
    *link = record->nextInBucket;
    // When the record was the newest, the head moves to the next older record.
    if (record->newer)
        record->newer->older = record->older;
    else
        m_newest = record->older;
    if (record->older) record->older->newer = record->newer;
    --m_liveCount;
    m_liveBytes -= record->size;
    // Back on the spare stack, where the next NewRecord may reuse it.
    record->nextInBucket = m_spareRecords;
    m_spareRecords = record;
}

// The unlocked test returns early once tracking is off. The test is repeated under the lock
// because ExitCheck may switch tracking off in between. A null user reports out of memory and
// records nothing.
void CMemMan::Track(uint32_t kind, void* user, void* raw, uint32_t size, const char* declaration, const char* file,
                    uint32_t line, uint32_t count) {
    if (!m_tracking.load(std::memory_order_acquire)) return;
    if (user) WriteGuards(raw, size);  // the block is not visible to anyone else yet
    CCritSecLock lock(m_lock);
    if (!m_tracking.load(std::memory_order_relaxed)) return;
    if (!user) {
        Report("Out of memory trying to alloc?  A call to now must have failed...\n  -call stack:\n" + GetCallStack() +
               "\n");
        return;
    }
    // Declaration and file are stored as pointers; the strings are not copied.
    AllocRecord* record = NewRecord();
    record->kind = kind;
    record->user = user;
    record->raw = raw;
    record->size = size;
    record->declaration = declaration;
    record->file = file;
    record->line = line;
    record->count = count;
    Insert(record);
}

bool CMemMan::CheckGuards(void* raw, uint32_t size) {
    // GuardState needs no instance. The lock only keeps reports from different threads from
    // interleaving.
    CCritSecLock lock(m_lock);
    return ReportGuards(GuardState(raw, size));
}

// Returns a bit mask: for example, 5 means both guards were read and differ from the pattern.
// Blocks over 2048 bytes probe only their two 8-byte guards, not every page of the body.
unsigned CMemMan::GuardState(const void* raw, uint32_t size) {
    // g++ has no structured-exception blocks: a guard that cannot be read is found before it is touched.
    unsigned state = 0;
    const char* before = static_cast<const char*>(raw);
    const char* after = before + 8 + size;
    uint64_t guard;
    // A small block is probed once as a whole (IsBadReadPtr touches every page of its range).
    if (size <= 2048 && !IsBadReadPtr(before, size + 16)) {
        memcpy(&guard, before, 8);
        if (guard != kGuardPair) state |= BeforeDamaged;
        memcpy(&guard, after, 8);
        if (guard != kGuardPair) state |= AfterDamaged;
        return state;
    }
    if (IsBadReadPtr(before, 8)) {
        state |= BeforeUnreadable;
    } else {
        memcpy(&guard, before, 8);
        if (guard != kGuardPair) state |= BeforeDamaged;
    }
    if (IsBadReadPtr(after, 8)) {
        state |= AfterUnreadable;
    } else {
        memcpy(&guard, after, 8);
        if (guard != kGuardPair) state |= AfterDamaged;
    }
    return state;
}

// Each set bit adds one warning, the before-guard first. The result is true when any bit is set.
bool CMemMan::ReportGuards(unsigned state) {
    if (state & BeforeUnreadable) Report("WARNING: CRASH trying to verify the padding BEFORE an allocation.\n");
    if (state & BeforeDamaged) Report("WARNING: Damage to memory BEFORE an allocation.\n");
    if (state & AfterUnreadable) Report("WARNING: CRASH trying to verify the padding AFTER an allocation.\n");
    if (state & AfterDamaged) Report("WARNING: Damage to memory AFTER an allocation.\n");
    return state != 0;
}

// Sets m_errorsSeen so the exit check shows the error box. Which is the heading printed above the
// current call stack.
void CMemMan::DamageReport(const AllocRecord* record, const char* which) {
    m_errorsSeen = true;
    std::string text = "  -object: ";
    text += record->declaration;
    text += "\n  -Allocated in ";
    text += record->file;
    text += " line " + Decimal(record->line) + ".\n";
    text += "  -Call stack for allocation:\n";
    text += kAllocationStack;
    text += which;
    text += GetCallStack();
    text += "\n\n";
    Report(text);
}

// ExitCheck calls this while already holding m_lock. It relies on a thread being able to re-enter
// a critical section it holds.
void CMemMan::CheckAll() {
    CCritSecLock lock(m_lock);
    for (AllocRecord* record = m_newest; record; record = record->older)
        if (ReportGuards(GuardState(record->raw, record->size)))
            DamageReport(record, "  -Call stack for this check:\n");
}

// A return of 0 leaves *raw untouched. Release's raw stays null, so nothing is destroyed or freed.
uint32_t CMemMan::Remove(uint32_t kind, void* user, const char* file, uint32_t line, void** raw, uint32_t* count) {
    if (!m_tracking.load(std::memory_order_acquire)) return 0;
    // Set before any early return, so the caller always sees a count.
    if (count) *count = 1;
    AllocRecord block;
    {
        CCritSecLock lock(m_lock);
        if (!m_tracking.load(std::memory_order_relaxed)) return 0;

        // A block found among the records is one of ours and readable, so the pointer probe is needed only
        // for pointers that are not.
        AllocRecord* record = user ? Find(user) : nullptr;
        if (!record) {
            // An unreadable pointer gets this extra report as well as the delete error below.
            if (IsBadReadPtr(user, 1))
                Report("TEST_POINTER: bad pointer tested: addr\n  -call stack:\n" + GetCallStack() + "\n");
            // Unlike the language's delete, deleting null here is reported and counted as an
            // error.
            m_errorsSeen = true;
            if (!user) {
                Report("Error: delete being used on a null pointer.\n  -delete call made in " + std::string(file) +
                       " line " + Decimal(line) + ".\n  -call stack:\n" + StrippedCallStack() + "\n");
            } else {
                Report("Error: delete used on memory that doesn't exist.\n  -delete call made in " + std::string(file) +
                       " line " + Decimal(line) + "\n  -call stack:\n" + StrippedCallStack() + "\n");
            }
            return 0;
        }
        // Copied before Unlink, which puts the record on the spare stack. Once the lock is
        // released, another thread's Track may reuse that record.
        block = *record;
        Unlink(record);
    }

    // The block is no longer listed, so no other thread reaches it: its guards are read without the lock,
    // and the lock is taken again only to report.
    const unsigned guards = GuardState(block.raw, block.size);
    // On a kind mismatch the recorded kind is returned, so Release destroys the block as it was
    // made.
    uint32_t result = kind;
    // The lock is taken again only when there is something to report.
    if (block.kind != kind || guards) {
        CCritSecLock lock(m_lock);
        if (block.kind != kind) {
            m_errorsSeen = true;
            std::string text = "Error: Wrong delete operator used when freeing memory.\n";
            text += block.kind == KindObject ? "  -Delete array used on memory allocated with new (non-array).\n"
                                             : "  -Delete (non-array) used on memory allocated with new array.\n";
            text += "  -delete call made in " + std::string(file) + " line " + Decimal(line) + ".\n";
            text += "  -call made on memory that was allocated in " + std::string(block.file) + " line " +
                    Decimal(block.line) + ".\n";
            text += "  -call stack:\n" + StrippedCallStack() + "\n";
            Report(text);
            result = block.kind;
        }
        // A block with both a kind mismatch and guard damage gets both reports.
        if (ReportGuards(guards)) DamageReport(&block, "  -Call stack for this delete:\n");
    }
    // Count and raw are written only once the block is known to be ours.
    if (count) *count = block.count;
    if (raw) *raw = block.raw;
    return result;
}

// A second call, including the one from the destructor, returns at the first test. The guards are
// checked before tracking is switched off, so the final check still reports through this manager.
void CMemMan::ExitCheck() {
    if (!m_tracking.load(std::memory_order_acquire)) return;
    CCritSecLock lock(m_lock);
    if (!m_tracking.load(std::memory_order_relaxed)) return;
    CheckAll();
    // After this, Remove returns 0, so a delete2 of a still-listed block neither destroys nor
    // frees it.
    m_tracking.store(false, std::memory_order_release);

    // The error box, when one is due, comes before the leak box.
    if (m_errorsSeen && m_box)
        m_box("Critical memory management errors occured.\nCheck _error.txt for details.\n", "Critical Memory Error");

    // With no live records there is no leak report and no leak box.
    if (!m_newest) return;
    long long bytes = 0;
    long long allocations = 0;
    // The totals are summed in a separate first pass because the heading that states them comes
    // before the list.
    for (AllocRecord* record = m_newest; record; record = record->older) {
        bytes += record->size;
        ++allocations;
    }
    std::string text = "\nTotal memory leaks: " + Decimal(bytes) + " bytes in " + Decimal(allocations) +
                       " allocation(s).\n\n -- List of memory leaks --\n";
    for (AllocRecord* record = m_newest; record; record = record->older) {
        text += record->kind == KindObject ? "Object \"" : "Array of \"";
        text += record->declaration;
        text += "\" (" + Decimal(record->size) + " bytes total):\n";
        text += "  -Allocated in " + std::string(record->file) + " line " + Decimal(record->line) + ".\n";
        text += "  -call stack of allocation:\n";
        text += kAllocationStack;
        text += "\n";
    }
    Report(text);
    // The records go (the leaked blocks themselves stay: the process is ending).
    while (m_newest) Unlink(m_newest);
    if (m_box) {
        std::string box = "Memory was allocated and never freed.\n" + Decimal(bytes) + " byte(s) leaked.\n" +
                          Decimal(allocations) + " total unfreed allocations.\nSee _error.txt for details.\n";
        m_box(box.c_str(), "Memory Leaks");
    }
}

// The pointer is the one given to Track, so it stays valid only as long as that string does.
const char* CMemMan::DeclarationOf(void* user) {
    CCritSecLock lock(m_lock);
    const AllocRecord* record = Find(user);
    return record ? record->declaration : nullptr;
}

// Read under the lock so that a concurrent Insert or Unlink is not seen halfway.
size_t CMemMan::LiveCount() {
    CCritSecLock lock(m_lock);
    return m_liveCount;
}

size_t CMemMan::LiveBytes() {
    CCritSecLock lock(m_lock);
    return m_liveBytes;
}

bool CMemMan::ErrorsSeen() {
    CCritSecLock lock(m_lock);
    return m_errorsSeen;
}
