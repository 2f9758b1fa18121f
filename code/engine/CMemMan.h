// Tracked allocation: new2/delete2 register every block of the program's own types.
#pragma once
#include <cstddef>
#include <new>

// Usage:
//   T* p = new2(T, T(args));          T* a = new2_array(T, count);
//   delete2(p);                       delete2_array(a);
class CMemMan {
public:
    static void CheckTypeName(const char* declaration, const char* typeName);
};

#define new2(Type, ...) (CMemMan::CheckTypeName(#__VA_ARGS__, #Type), new __VA_ARGS__)
#define new2_array(Type, count) (new Type[count])
#define delete2(pointer) (delete (pointer))
#define delete2_array(pointer) (delete[] (pointer))
