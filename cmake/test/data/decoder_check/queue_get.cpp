// A new receive through the services' queue handle (declared as ossIPC.h
// declares it, so that the object names the same member).
class OSSHIPCQueue {
public:
    unsigned int get(void* buffer, unsigned long size, unsigned long* length, int wait);
};

unsigned plantedQueueGet(OSSHIPCQueue& q, char* buffer, unsigned long size) {
    unsigned long length = 0;
    return q.get(buffer, size, &length, 0);
}
