// Meshes from OBJ members of the archive, through the scanner.
#include "Files/Files.h"
#include "Scene/Mesh.h"
#include "Scene/objScanner.h"

ObjLoadFailure loadObj(const char* path, const ArchivePlaces& places, Mesh& mesh) {
    ArchiveStream* stream = openArchiveStream(path, places);
    if (stream == nullptr) return ObjLoadFailure::notArchivePath;

    // A member that could not be extracted is an empty stream without data; an empty
    // member that was extracted still has its (zero-length) buffer.
    const bool read = stream->data != nullptr;
    ObjLists lists;
    if (read && stream->size > 0) {
        scanObj(stream->data, static_cast<size_t>(stream->size), lists);
    }
    mesh.setVertices(lists.positions);
    mesh.setNormals(lists.normals);
    mesh.setIndices(lists.indices);
    mesh.setTexCoords(lists.texCoords);
    closeArchiveStream(stream);
    return read ? ObjLoadFailure::none : ObjLoadFailure::memberUnreadable;
}

const char* describeObjLoadFailure(ObjLoadFailure failure) {
    switch (failure) {
    case ObjLoadFailure::none: return "no error";
    case ObjLoadFailure::notArchivePath: return "not a path into an archive";
    case ObjLoadFailure::memberUnreadable: return "missing or damaged in the archive";
    }
    return "unknown failure";
}
