#pragma once

#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {

class SObject;
struct Surface3DRecord;

// The class object of lumen.geom::Matrix3D: its prototype is a new plain object.
class Matrix3DClass final : public mvmplus::ClassClosure {
public:
    explicit Matrix3DClass(mvmplus::VTable* classVTable);
    ~Matrix3DClass() override;
};

// A lumen.geom::Matrix3D: 16 floats in raw data order (column by column for column vectors, which
// is the row-vector layout of Matrix4x4), and the display node whose 3-D transform it is, if any.
// A bound matrix is pushed into the node's 3-D record after every change (translation in twips
// there, in pixels here).
class Matrix3DObject final : public mvmplus::BaseObject {
public:
    Matrix3DObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);

    SObject* boundNode() const { return m_boundNode; }
    // Binding to the same node does nothing; leaving a node that still has a 3-D record first takes
    // its values, so the object keeps what it showed.
    void bindNode(SObject* node);
    // Copies the matrix into the bound node's 3-D record (translation times 20) and invalidates the
    // node; a node without a 3-D record any more unbinds the object instead.
    void pushToNode();
    // Takes the bound node's 3-D record (translation times 0.05); unbinds without one.
    void pullFromNode();

    Matrix4x4 m;

private:
    // The bound node's 3-D record; a node that lost it unbinds the object (null).
    Surface3DRecord* boundRecord();

    SObject* m_boundNode = nullptr;
};

} // namespace tapestry
