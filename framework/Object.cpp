/*
 * Answers kind-of queries by walking the m_pBaseClass links from a class's record; CObject's
 * record has a null base, so every walk ends there.
 */
#include "framework/Object.h"

const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), nullptr};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const
{
    for (const CRuntimeClass* pClass = this; pClass; pClass = pClass->m_pBaseClass)
        if (pClass == pBaseClass)
            return true;
    return false;
}

const CRuntimeClass* CObject::GetRuntimeClass() const
{
    return RUNTIME_CLASS(CObject);
}

bool CObject::IsKindOf(const CRuntimeClass* pClass) const
{
    // A null class is never matched.
    return pClass && GetRuntimeClass()->IsDerivedFrom(pClass);
}
