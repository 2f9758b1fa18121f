// Tracked allocation: new2/delete2 register every block of the program's own types with the memory manager.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "CCritSec.h"

// Usage:
//   T* p = new2(T, T(args));          T* a = new2_array(T, count);
//   delete2(p);                       delete2_array(a);
// The declaration text is the literal text of the creation expression; it must begin with the type name.
#define new2(Type, ...)                           \
    (CMemMan::CheckTypeName(#__VA_ARGS__, #Type), \
     CMemMan::Register(::new (CMemManBlock()) __VA_ARGS__, #__VA_ARGS__, __FILE__, __LINE__))
#define new2_array(Type, count) (CMemMan::NewArray<Type>((count), __FILE__, __LINE__, #Type))
#define delete2(pointer) (CMemMan::Delete((pointer), CMemMan::KindObject, __FILE__, __LINE__))
#define delete2_array(pointer) (CMemMan::Delete((pointer), CMemMan::KindArray, __FILE__, __LINE__))

// Placement tag of new2: the object is built 8 bytes into a block that has room for both guards.
struct CMemManBlock {};
inline void* operator new(std::size_t size, CMemManBlock) { return static_cast<char*>(::operator new(size + 16)) + 8; }
// Runs only when a constructor throws: the block was never registered.
inline void operator delete(void* user, CMemManBlock) noexcept { ::operator delete(static_cast<char*>(user) - 8); }

struct AllocRecord;

class CMemMan {
public:
    enum : uint32_t { KindObject = 1, KindArray = 2 };

    // Where reports and boxes go; the process-wide manager writes to "_error.txt" and shows message boxes.
    using ReportSink = std::function<void(const std::string& text)>;
    using BoxSink = std::function<void(const char* text, const char* title)>;

    CMemMan();
    CMemMan(ReportSink report, BoxSink box);
    virtual ~CMemMan();
    CMemMan(const CMemMan&) = delete;
    CMemMan& operator=(const CMemMan&) = delete;

    static CMemMan& Global();
    // Where the exit boxes go (test programs send them to their output instead of the screen).
    void SetBoxSink(BoxSink box);

    // Reports a declaration that does not begin with the type name; true when it matches.
    static bool CheckTypeName(const char* declaration, const char* typeName) {
        if (DeclarationMatches(declaration, typeName)) return true;
        ReportTypeName(declaration, typeName);
        return false;
    }

    // Declaration and file are kept by pointer: they must live as long as the block (string literals do).
    void Track(uint32_t kind, void* user, void* raw, uint32_t size, const char* declaration, const char* file,
               uint32_t line, uint32_t count);
    // The kind the block was made with (1 or 2), or 0 when nothing is to be destroyed or freed.
    uint32_t Remove(uint32_t kind, void* user, const char* file, uint32_t line, void** raw, uint32_t* count);
    bool CheckGuards(void* raw, uint32_t size);
    void CheckAll();
    static void* WriteGuards(void* raw, uint32_t size);
    // The exit check: final guard check, error box, leak report and box; afterwards nothing is tracked.
    void ExitCheck();

    // The declaration a live block was registered under (what its leak report names), or null.
    const char* DeclarationOf(void* user);
    size_t LiveCount();
    size_t LiveBytes();
    bool ErrorsSeen();
    bool IsTracking() const { return m_tracking.load(std::memory_order_acquire); }

    // Per-instance forms, used by the process-wide ones below and by tests on a private manager.
    template <class T>
    T* TrackObject(T* object, const char* declaration, const char* file, int line) {
        Track(KindObject, object, reinterpret_cast<char*>(object) - 8, sizeof(T), declaration, file, line, 1);
        return object;
    }
    template <class T>
    T* AllocArray(size_t count, const char* file, int line, const char* declaration = nullptr);
    template <class T>
    void Release(T* pointer, uint32_t kind, const char* file, int line);

    template <class T>
    static T* Register(T* object, const char* declaration, const char* file, int line) {
        static_assert(alignof(T) <= 8, "new2 places objects 8 bytes into their block");
        return Global().TrackObject(object, declaration, file, line);
    }
    template <class T>
    static T* NewArray(size_t count, const char* file, int line, const char* declaration = nullptr) {
        return Global().AllocArray<T>(count, file, line, declaration);
    }
    template <class T>
    static void Delete(T* pointer, uint32_t kind, const char* file, int line) {
        Global().Release(pointer, kind, file, line);
    }
    static void Delete(std::nullptr_t, uint32_t kind, const char* file, int line) {
        Global().Release(static_cast<void*>(nullptr), kind, file, line);
    }

    template <class T>
    static void Destroy(T* object) {
        using U = std::remove_cv_t<T>;
        if constexpr (!std::is_trivially_destructible_v<U>) const_cast<U*>(object)->~U();
    }
    template <class T>
    static void Destroy(T* array, uint32_t count) {
        using U = std::remove_cv_t<T>;
        if constexpr (!std::is_trivially_destructible_v<U>)
            for (uint32_t i = 0; i < count; ++i) const_cast<U*>(array)[i].~U();
    }

    // "unsigned int" for T = unsigned int: the declaration of arrays made without one.
    template <class T>
    static const char* TypeName() {
        static const char* name = ExtractTypeName(__PRETTY_FUNCTION__);
        return name;
    }

private:
    static constexpr bool DeclarationMatches(const char* declaration, const char* typeName) {
        for (; *typeName; ++declaration, ++typeName)
            if (*declaration != *typeName) return false;  // also stops at the end of a shorter declaration
        return true;
    }
    static void ReportTypeName(const char* declaration, const char* typeName);
    static const char* ExtractTypeName(const char* prettyFunction);

    void Report(const std::string& text);
    void DamageReport(const AllocRecord* record, const char* which);
    enum : unsigned { BeforeDamaged = 1, BeforeUnreadable = 2, AfterDamaged = 4, AfterUnreadable = 8 };
    static unsigned GuardState(const void* raw, uint32_t size);
    bool ReportGuards(unsigned state);
    AllocRecord* Find(void* user) const;
    AllocRecord* NewRecord();
    void Insert(AllocRecord* record);
    void Unlink(AllocRecord* record);
    void Grow();

    bool m_errorsSeen = false;
    AllocRecord* m_newest = nullptr;  // list of live blocks, newest first
    std::atomic<bool> m_tracking{false};
    CCritSec m_lock;

    // Records are also chained by user pointer in buckets, so a delete finds its record at once.
    AllocRecord** m_buckets = nullptr;
    unsigned m_bucketBits = 0;
    size_t m_liveCount = 0;
    size_t m_liveBytes = 0;
    AllocRecord* m_spareRecords = nullptr;
    std::vector<AllocRecord*> m_recordSlabs;
    ReportSink m_report;
    BoxSink m_box;
};

// The process-wide manager (built first during static start-up and destroyed last).
extern CMemMan g_memMan;
inline CMemMan& CMemMan::Global() { return g_memMan; }

template <class T>
T* CMemMan::AllocArray(size_t count, const char* file, int line, const char* declaration) {
    static_assert(alignof(T) <= 8, "new2 places arrays 8 bytes into their block");
    if (count > (SIZE_MAX - 16) / sizeof(T)) throw std::bad_array_new_length();
    const size_t size = count * sizeof(T);
    char* raw = static_cast<char*>(::operator new(size + 16));
    T* array = reinterpret_cast<T*>(raw + 8);
    for (size_t i = 0; i < count; ++i) ::new (static_cast<void*>(array + i)) T;
    Track(KindArray, array, raw, static_cast<uint32_t>(size), declaration ? declaration : TypeName<T>(), file, line,
          static_cast<uint32_t>(count));
    return array;
}

template <class T>
void CMemMan::Release(T* pointer, uint32_t kind, const char* file, int line) {
    void* raw = nullptr;
    uint32_t count = 0;
    void* user = const_cast<void*>(static_cast<const volatile void*>(pointer));
    const uint32_t recorded = Remove(kind, user, file, line, &raw, &count);
    if constexpr (!std::is_void_v<T>) {
        // Destroyed as it was made, whichever form of delete2 was used.
        if (recorded == KindObject)
            Destroy(pointer);
        else if (recorded == KindArray)
            Destroy(pointer, count);
    }
    ::operator delete(raw);
}
