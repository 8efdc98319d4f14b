/*
 * Finds issuer loops with two separate depth-first walks over childIndices: one collects the links
 * that close a loop, the other groups the certificates that lie on loops together, by Tarjan's
 * algorithm. Each walk keeps its own state in arrays sized once from the certificate list, so a
 * child index must be checked before it is used as a subscript. Both go on until no certificate is
 * left unvisited, so a loop that hangs below no root is found as well.
 */
#include "cert/cycles.h"

#include <vector>

namespace cert {

namespace {

// The walks use explicit stacks: a frame is a vertex and the position of its next child, so
// children are taken in list order exactly as a recursive walk would take them.
struct Frame {
    int vertex;
    qsizetype nextChild;
};

bool validIndex(const CertBundle& bundle, int i) {
    return i >= 0 && i < bundle.certificates.size();
}

}  // namespace

void findCycleEdges(const CertBundle& bundle, const QList<int>& seeds, QSet<quint64>* backEdges) {
    enum : quint8 { Unvisited = 0, OnPath = 1, Finished = 2 };
    const int count = int(bundle.certificates.size());
    std::vector<quint8> colour(size_t(count), Unvisited);
    std::vector<Frame> stack;

    auto visit = [&](int start) {
        colour[size_t(start)] = OnPath;
        stack.push_back({start, 0});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const QList<int>& children = bundle.certificates[frame.vertex].childIndices;
            if (frame.nextChild >= children.size()) {
                colour[size_t(frame.vertex)] = Finished;
                stack.pop_back();
                continue;
            }
            // The position moves on before the child is examined, so the frame resumes at the
            // following child when the walk comes back to it.
            const int child = children[frame.nextChild++];
            if (!validIndex(bundle, child))
                continue;
            // A child still on the path is an ancestor of this vertex or the vertex itself, so the
            // link closes a loop. For 0 -> 1 -> 2 -> 0 a walk from 0 records 2 -> 0, but one from
            // seed 1 records 0 -> 1: the seed order decides which link is reported. A finished
            // child cannot lead back to the path and is passed over.
            if (colour[size_t(child)] == OnPath) {
                backEdges->insert(issuerLinkKey(frame.vertex, child));
            } else if (colour[size_t(child)] == Unvisited) {
                colour[size_t(child)] = OnPath;
                stack.push_back({child, 0});  // invalidates frame
            }
        }
    };

    for (int seed : seeds) {
        if (validIndex(bundle, seed) && colour[size_t(seed)] == Unvisited)
            visit(seed);
    }
    for (int i = 0; i < count; ++i) {
        if (colour[size_t(i)] == Unvisited)
            visit(i);
    }
}

void findCycleComponents(const CertBundle& bundle, QList<QList<int>>* components,
                         QHash<int, int>* componentOf) {
    const int count = int(bundle.certificates.size());
    // An index of -1 means not yet entered; the matching lowlink has no meaning until then.
    std::vector<int> index(size_t(count), -1);
    std::vector<int> lowlink(size_t(count), 0);
    std::vector<bool> onStack(size_t(count), false);
    // Entered vertices whose component is still open. They stay here after their frame is gone,
    // until the component's first vertex completes.
    std::vector<int> members;
    std::vector<Frame> frames;
    int counter = 0;

    auto enter = [&](int v) {
        index[size_t(v)] = lowlink[size_t(v)] = counter++;
        members.push_back(v);
        onStack[size_t(v)] = true;
        frames.push_back({v, 0});
    };

    // Runs once all children of v are done. If lowlink is still v's own index, nothing below v
    // reaches an older open vertex, so v and everything above it in members form one component.
    // Otherwise v stays in members for an ancestor to collect.
    auto complete = [&](int v) {
        if (lowlink[size_t(v)] != index[size_t(v)])
            return;
        QList<int> component;
        int w = -1;
        do {
            w = members.back();
            members.pop_back();
            onStack[size_t(w)] = false;
            component.append(w);
        } while (w != v);
        const bool cycle = component.size() > 1 || bundle.certificates[v].childIndices.contains(v);
        if (!cycle)
            return;
        // Taken before the append, so the number is also the component's position in the list.
        const int number = int(components->size());
        for (int member : component)
            componentOf->insert(member, number);
        components->append(component);
    };

    // With 0 -> 1 -> 2 -> 1, vertex 2 meets the open vertex 1 and its lowlink drops to 1, so it
    // stays open. Vertex 1 then completes with the members 2, 1, and vertex 0 completes alone and
    // is dropped.
    for (int start = 0; start < count; ++start) {
        if (index[size_t(start)] != -1)
            continue;
        enter(start);
        while (!frames.empty()) {
            const int v = frames.back().vertex;
            const QList<int>& children = bundle.certificates[v].childIndices;
            if (frames.back().nextChild >= children.size()) {
                frames.pop_back();
                complete(v);
                if (!frames.empty()) {
                    const int parent = frames.back().vertex;
                    // Does what the return from a recursive call would do. If v has just closed
                    // its own component, its lowlink exceeds the parent's and changes nothing.
                    lowlink[size_t(parent)] = qMin(lowlink[size_t(parent)], lowlink[size_t(v)]);
                }
                continue;
            }
            const int w = children[frames.back().nextChild++];
            if (!validIndex(bundle, w))
                continue;
            // A vertex that was entered but is no longer in members belongs to a closed component;
            // letting it lower lowlink would merge components that are not connected both ways.
            if (index[size_t(w)] == -1)
                enter(w);
            else if (onStack[size_t(w)])
                lowlink[size_t(v)] = qMin(lowlink[size_t(v)], index[size_t(w)]);
        }
    }
}

}  // namespace cert
