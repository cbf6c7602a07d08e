// Puts the full-resolution detail back on the neural result: the result and the image it was made
// from are both upscaled bilinearly, and the difference between the full image and its
// low-resolution copy is added. Runs on the D3D12 device; one thread per output pixel.
Texture2D<float4> FullRaw : register(t0);
Texture2D<float4> NeuralSrc : register(t1);
Texture2D<float4> NeuralOut : register(t2);
RWTexture2D<unorm float4> DstTex : register(u0);
SamplerState LinearClamp : register(s0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint w, h;
    DstTex.GetDimensions(w, h);
    if (id.x >= w || id.y >= h)
        return;
    float2 uv = (float2(id.xy) + 0.5) / float2(w, h);
    float3 hiRaw = FullRaw.Load(int3(id.xy, 0)).rgb;
    float3 loRaw = NeuralSrc.SampleLevel(LinearClamp, uv, 0).rgb;
    float3 loDlss = NeuralOut.SampleLevel(LinearClamp, uv, 0).rgb;
    DstTex[id.xy] = float4(saturate(loDlss + (hiRaw - loRaw)), 1.0);
}
