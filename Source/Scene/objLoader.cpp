#include "Files/Files.h"
#include "Scene/Mesh.h"
#include "Scene/objScanner.h"

void loadObj(const char* path, Mesh& mesh) {
    ArchiveStream* stream = openArchiveStream(path);
    if (stream == nullptr) return;

    ObjLists lists;
    if (stream->data != nullptr && stream->size > 0) {
        scanObj(stream->data, static_cast<size_t>(stream->size), lists);
    }
    mesh.setVertices(lists.positions);
    mesh.setNormals(lists.normals);
    mesh.setIndices(lists.indices);
    mesh.setTexCoords(lists.texCoords);
    closeArchiveStream(stream);
}
