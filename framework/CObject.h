#pragma once

// Root of the framework's class tree: a virtual destructor, so that an object
// can be destroyed through a base pointer.
class CObject {
public:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
    virtual ~CObject() = default;
};
